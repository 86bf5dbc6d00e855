import { describe, expect, it } from 'vitest';
import { embedPlayerFrame, embedPlayerFrameFor } from './embed-player';

describe('embedPlayerFrame', () => {
	it.each([
		[
			'a YouTube video with a start',
			{ embedProvider: 'youtube', embedId: 'dQw4w9WgXcQ', embedStart: '42' },
			'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1&start=42'
		],
		[
			'a private Vimeo video',
			{ embedProvider: 'vimeo', embedId: '76979871', embedHash: 'a1b2c3d4' },
			'https://player.vimeo.com/video/76979871?autoplay=1&h=a1b2c3d4'
		],
		['an Instagram post', { embedProvider: 'instagram', embedId: 'C8aBcDeFgH' }, 'https://www.instagram.com/p/C8aBcDeFgH/embed/'],
		['an X post', { embedProvider: 'x', embedId: '1700000000000000000' }, 'https://platform.twitter.com/embed/Tweet.html?id=1700000000000000000&dnt=true'],
		// Stored addresses are never taken over, whatever they say.
		[
			'a stored address beside a valid item',
			{ embedProvider: 'youtube', embedId: 'dQw4w9WgXcQ', url: 'https://evil.example/', embedUrl: 'javascript:alert(1)', embedThumbnailUrl: 'https://evil.example/x.png' },
			'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1'
		],
		// A hash or start that fails its rule is left out rather than copied.
		[
			'a hostile hash and start',
			{ embedProvider: 'vimeo', embedId: '76979871', embedHash: 'x"&autoplay=0', embedStart: '1&list=evil' },
			'https://player.vimeo.com/video/76979871?autoplay=1'
		]
	])('plays %s from its own player address', (_name, properties, src) => {
		expect(embedPlayerFrame(properties)?.src).toBe(src);
	});

	it.each([
		['a quote and markup in the id', { embedProvider: 'youtube', embedId: 'abc"><script>alert(1)</script>' }],
		['a path in the id', { embedProvider: 'youtube', embedId: '../../../evil.example/x' }],
		['a query in the id', { embedProvider: 'youtube', embedId: 'dQw4w9WgXcQ?autoplay=0&origin=x' }],
		['an encoded slash in the id', { embedProvider: 'instagram', embedId: 'abc%2F..%2Fx' }],
		['a script address as the id', { embedProvider: 'x', embedId: 'javascript:alert(1)' }],
		['letters in a numeric id', { embedProvider: 'vimeo', embedId: '12345abc' }],
		['an unknown provider', { embedProvider: 'evil', embedId: 'dQw4w9WgXcQ' }],
		['a provider inherited from objects', { embedProvider: '__proto__', embedId: 'dQw4w9WgXcQ' }],
		['a provider in another case', { embedProvider: 'YouTube', embedId: 'dQw4w9WgXcQ' }],
		['an id that is not text', { embedProvider: 'youtube', embedId: ['dQw4w9WgXcQ'] }],
		['no embed at all', { url: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ' }]
	])('refuses %s', (_name, properties) => {
		expect(embedPlayerFrame(properties as Record<string, unknown>)).toBeNull();
	});

	it('refuses an item that skipped the rules', () => {
		expect(embedPlayerFrameFor({ provider: 'youtube', id: 'x/../../evil' })).toBeNull();
		expect(embedPlayerFrameFor({ provider: 'nope' as never, id: 'dQw4w9WgXcQ' })).toBeNull();
	});

	it('sandboxes videos and posts to what their players need', () => {
		const video = embedPlayerFrame({ embedProvider: 'youtube', embedId: 'dQw4w9WgXcQ', embedTitle: 'Boat launch' })!;
		expect(video).toMatchObject({ kind: 'video', title: 'Boat launch', allowFullscreen: true });
		expect(video.sandbox.split(' ').sort()).toEqual(
			['allow-popups', 'allow-popups-to-escape-sandbox', 'allow-presentation', 'allow-same-origin', 'allow-scripts'].sort()
		);
		const post = embedPlayerFrame({ embedProvider: 'instagram', embedId: 'C8aBcDeFgH' })!;
		expect(post).toMatchObject({ kind: 'post', title: 'Instagram post', allow: '', allowFullscreen: false });
		for (const frame of [video, post]) {
			expect(frame.sandbox).not.toMatch(/top-navigation|allow-forms|allow-downloads|allow-modals/);
		}
	});
});
