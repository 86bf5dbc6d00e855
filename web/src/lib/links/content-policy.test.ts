import { describe, expect, it } from 'vitest';
import { allowedThumbnailUrl, embedPlayerUrl, embedThumbnailOf, type EmbedItem } from '$lib/content/embeds';
import { buildServiceOrigins, contentPolicyDirectives, imageSources } from './content-policy.js';
import { imageAddress, setImageSources } from './links';

const standIn = contentPolicyDirectives(buildServiceOrigins({}));
const real = contentPolicyDirectives(
	buildServiceOrigins({ VITE_API_ORIGIN: 'https://api.example.com', VITE_AUTH_ORIGIN: 'https://auth.example.com', VITE_STORAGE_ORIGINS: 'https://media.example.net' })
);

describe('the pages’ content policy', () => {
	it.each([
		['the stand-in build', standIn],
		['a build for the real service', real]
	])('%s runs no inline script, no plug-in and no <base>, and posts no form', (_name, directives) => {
		expect(directives['script-src']).toEqual(['self']);
		expect(directives['object-src']).toEqual(['none']);
		expect(directives['base-uri']).toEqual(['none']);
		expect(directives['form-action']).toEqual(['none']);
		expect(Object.values(directives).flat()).not.toContain('unsafe-eval');
		expect(directives['script-src']).not.toContain('unsafe-inline');
	});

	it('lets a stand-in build reach the loopback host on any port, as test runs move the stand-in', () => {
		expect(standIn['connect-src']).toEqual(expect.arrayContaining(['http://127.0.0.1:*', 'ws://127.0.0.1:*']));
		expect(standIn['img-src']).toContain('http://127.0.0.1:*');
	});

	it('lets fonts come from the stand-in in its build and from the web-font service in a real one', () => {
		expect(standIn['style-src']).toContain('http://127.0.0.1:*');
		expect(standIn['font-src']).toContain('http://127.0.0.1:*');
		expect(real['connect-src']).toEqual(expect.arrayContaining(['https://fonts.googleapis.com', 'https://fonts.gstatic.com']));
	});

	it('allows a real build exactly its service origins', () => {
		expect(real['connect-src']).toEqual(
			expect.arrayContaining(['https://api.example.com', 'wss://api.example.com', 'https://auth.example.com', 'https://media.example.net'])
		);
		expect(real['img-src']).toEqual(expect.arrayContaining(['https://api.example.com', 'https://media.example.net']));
		expect(Object.values(real).flat().some((source) => source.includes('127.0.0.1'))).toBe(false);
	});

	it('allows the embed providers’ players and every thumbnail the embed rule keeps', () => {
		const items: EmbedItem[] = [
			{ provider: 'youtube', id: 'dQw4w9WgXcQ' },
			{ provider: 'vimeo', id: '123456' },
			{ provider: 'instagram', id: 'Cabc123' },
			{ provider: 'x', id: '1234567890' }
		];
		for (const item of items) expect(real['frame-src']).toContain(new URL(embedPlayerUrl(item)).origin);
		setImageSources(imageSources({ api: 'https://api.example.com' }));
		const thumbnails = [
			embedThumbnailOf({}, items[0]),
			allowedThumbnailUrl('https://i.vimeocdn.com/video/1.jpg'),
			allowedThumbnailUrl('https://pbs.twimg.com/media/a.jpg'),
			allowedThumbnailUrl('https://scontent.cdninstagram.com/a.jpg'),
			allowedThumbnailUrl('https://x.fbcdn.net/a.jpg')
		];
		for (const thumbnail of thumbnails) expect(imageAddress(thumbnail), String(thumbnail)).toBe(thumbnail);
	});
});

describe('imageAddress', () => {
	it.each([
		['a rendition on the API origin', 'https://api.example.com/api/media/m1/rendition/640.webp', true],
		['the API host on another port', 'https://api.example.com:8443/x.jpg', false],
		['an embed thumbnail', 'https://i.ytimg.com/vi/a/hqdefault.jpg', true],
		['a sub-host of an embed image domain', 'https://a.b.fbcdn.net/x.jpg', true],
		['a look-alike of an embed image domain', 'https://evilfbcdn.net/x.jpg', false],
		['plain http to an https-only host', 'http://i.ytimg.com/vi/a/hqdefault.jpg', false],
		['a foreign host', 'https://tracker.example/pixel.gif', false],
		['a protocol-relative address', '//tracker.example/pixel.gif', false],
		['the interface’s own file', '/lottie/spinner.json', true],
		['a picture the page made', 'blob:https://app.example/1234', true],
		['an inline picture', 'data:image/png;base64,AAAA', true],
		['an inline page', 'data:text/html,<script>x</script>', false],
		['a script address', 'javascript:alert(1)', false]
	])('%s', (_name, address, allowed) => {
		setImageSources(imageSources({ api: 'https://api.example.com' }));
		expect(imageAddress(address) !== undefined).toBe(allowed);
	});
});
