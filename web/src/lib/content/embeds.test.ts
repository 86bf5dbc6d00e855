import { describe, expect, it } from 'vitest';
import {
	allowedThumbnailUrl,
	embedAttributesOf,
	embedDataAttributes,
	embedFacadeHtml,
	embedFromProperties,
	embedPlayerLabel,
	embedPlayerUrl,
	embedPropertiesFor,
	embedThumbnailOf,
	parseEmbedUrl,
	spriteHref,
	type EmbedItem
} from './embeds';

describe('parseEmbedUrl', () => {
	it.each<[string, string, EmbedItem | null]>([
		['a short link with t=90s', 'https://youtu.be/abcDEF123?t=90s', { provider: 'youtube', id: 'abcDEF123', start: 90 }],
		['a short link with a start beyond a week', 'youtu.be/abcDEF123?t=700000', { provider: 'youtube', id: 'abcDEF123' }],
		['a watch link with start', 'https://www.youtube.com/watch?v=dQw4w9WgXcQ&start=42', { provider: 'youtube', id: 'dQw4w9WgXcQ', start: 42 }],
		['a mobile watch link', 'm.youtube.com/watch?v=dQw4w9WgXcQ', { provider: 'youtube', id: 'dQw4w9WgXcQ' }],
		['a music link', 'https://music.youtube.com/watch?v=dQw4w9WgXcQ', { provider: 'youtube', id: 'dQw4w9WgXcQ' }],
		['a shorts link', 'https://youtube.com/shorts/dQw4w9WgXcQ', { provider: 'youtube', id: 'dQw4w9WgXcQ' }],
		['a privacy-enhanced embed', 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ', { provider: 'youtube', id: 'dQw4w9WgXcQ' }],
		['a live link', 'https://youtube.com/live/dQw4w9WgXcQ', { provider: 'youtube', id: 'dQw4w9WgXcQ' }],
		['a YouTube id that is too short', 'https://youtu.be/abc', null],
		['a Vimeo id and hash', 'https://vimeo.com/123456/0123abcd', { provider: 'vimeo', id: '123456', hash: '0123abcd' }],
		['a Vimeo player link with h', 'https://player.vimeo.com/video/76979871?h=8272103f6e', { provider: 'vimeo', id: '76979871', hash: '8272103f6e' }],
		['a Vimeo channel link', 'https://vimeo.com/channels/staffpicks/76979871', { provider: 'vimeo', id: '76979871' }],
		['a Vimeo link with a non-hex hash', 'https://vimeo.com/123456/notahash', { provider: 'vimeo', id: '123456' }],
		['an Instagram post', 'https://www.instagram.com/p/CxYz123_-/', { provider: 'instagram', id: 'CxYz123_-' }],
		['an Instagram reel', 'instagram.com/reel/Cabcde1', { provider: 'instagram', id: 'Cabcde1' }],
		['Instagram reels', 'https://instagram.com/reels/Cabcde1/', { provider: 'instagram', id: 'Cabcde1' }],
		['an Instagram TV post', 'https://instagram.com/tv/Cabcde1', { provider: 'instagram', id: 'Cabcde1' }],
		['an Instagram profile', 'https://instagram.com/someone', null],
		['an X status', 'https://x.com/someone/status/1234567890123', { provider: 'x', id: '1234567890123' }],
		['a former-host statuses link', 'https://mobile.twitter.com/someone/statuses/12345', { provider: 'x', id: '12345' }],
		['an X profile', 'https://x.com/someone', null],
		['empty text', '   ', null],
		['a javascript: address', 'javascript:alert(1)', null],
		['an ftp address', 'ftp://youtube.com/watch?v=dQw4w9WgXcQ', null]
	])('reads %s', (_name, input, expected) => {
		expect(parseEmbedUrl(input)).toEqual(expected);
	});

	it.each([
		'https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ',
		'https://evilyoutube.com/watch?v=dQw4w9WgXcQ',
		'https://youtu.be.evil.example/dQw4w9WgXcQ',
		'https://www.evil.example/youtube.com/watch?v=dQw4w9WgXcQ',
		'https://evil.example/?u=https://youtu.be/dQw4w9WgXcQ',
		'https://vimeo.com.evil.example/123456',
		'https://notvimeo.com/123456',
		'https://instagram.com.evil.example/p/Cabcde1',
		'https://x.com.evil.example/a/status/12345',
		'https://evil-twitter.com/a/status/12345',
		'https://sub.x.com/a/status/12345'
	])('refuses the look-alike host %s', (input) => {
		expect(parseEmbedUrl(input)).toBeNull();
	});
});

describe('thumbnails', () => {
	it.each([
		['the YouTube image host', 'https://i.ytimg.com/vi/abc/hq.jpg', true],
		['an Instagram CDN sub-host', 'https://scontent-ams2-1.cdninstagram.com/v/x.jpg', true],
		['a Facebook CDN sub-host', 'https://scontent.xx.fbcdn.net/v/x.jpg', true],
		['an entity-encoded address', 'https://pbs.twimg.com/media/a.jpg?format=jpg&amp;name=large', true],
		['plain http', 'http://i.ytimg.com/vi/abc/hq.jpg', false],
		['a look-alike CDN domain', 'https://evil-cdninstagram.com/x.jpg', false],
		['a host under a look-alike name', 'https://i.ytimg.com.evil.example/x.jpg', false],
		['the CDN name inside another domain', 'https://cdninstagram.com.evil.example/x.jpg', false],
		['credentials in the address', 'https://user@i.ytimg.com/vi/abc/hq.jpg', false],
		['a data: address', 'data:image/png;base64,AAAA', false]
	])('decides on %s', (_name, url, allowed) => {
		expect(allowedThumbnailUrl(url) !== null).toBe(allowed);
	});

	it('falls back to the YouTube still, and to nothing for other providers', () => {
		const youtube: EmbedItem = { provider: 'youtube', id: 'dQw4w9WgXcQ' };
		expect(embedThumbnailOf({ embedThumbnailUrl: 'https://evil.example/x.jpg' }, youtube)).toBe(
			'https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg'
		);
		expect(embedThumbnailOf({}, { provider: 'vimeo', id: '123456' })).toBeNull();
		expect(embedThumbnailOf({ embedThumbnailUrl: 'https://i.vimeocdn.com/a.jpg' }, { provider: 'vimeo', id: '123456' })).toBe(
			'https://i.vimeocdn.com/a.jpg'
		);
	});
});

describe('embed properties', () => {
	it('stores an item with its looked-up details and reads it back', () => {
		const item: EmbedItem = { provider: 'youtube', id: 'dQw4w9WgXcQ', start: 30 };
		const properties = embedPropertiesFor(item, {
			thumbnailUrl: 'https://evil.example/t.jpg',
			title: '  A   long\n title ',
			text: 'x'.repeat(600)
		});
		expect(properties).toEqual({
			embedProvider: 'youtube',
			embedId: 'dQw4w9WgXcQ',
			embedStart: 30,
			embedTitle: 'A long title',
			embedText: 'x'.repeat(500)
		});
		expect(embedFromProperties(properties)).toEqual(item);
	});

	it.each([
		['an unknown provider', { embedProvider: 'tiktok', embedId: '123456' }, null],
		['an id invalid for the provider', { embedProvider: 'x', embedId: 'abc' }, null],
		['a Vimeo hash that is not hex', { embedProvider: 'vimeo', embedId: '123456', embedHash: 'zzzzzz' }, { provider: 'vimeo', id: '123456' }],
		['a start as text', { embedProvider: 'youtube', embedId: 'dQw4w9WgXcQ', embedStart: '90s' }, { provider: 'youtube', id: 'dQw4w9WgXcQ', start: 90 }],
		['a start of zero', { embedProvider: 'youtube', embedId: 'dQw4w9WgXcQ', embedStart: 0 }, { provider: 'youtube', id: 'dQw4w9WgXcQ' }]
	])('reads %s', (_name, properties, expected) => {
		expect(embedFromProperties(properties)).toEqual(expected);
	});

	it('maps non-empty properties to data attributes', () => {
		const properties = { embedProvider: 'x', embedId: '12345', embedHash: '', embedTitle: 'A "quote"' };
		expect(embedDataAttributes(properties)).toEqual({ 'data-embed': 'x', 'data-embed-id': '12345', 'data-embed-title': 'A "quote"' });
		expect(embedAttributesOf(properties)).toBe(' data-embed="x" data-embed-id="12345" data-embed-title="A &quot;quote&quot;"');
	});
});

describe('facade', () => {
	it('gives player and page addresses and labels', () => {
		expect(embedPlayerUrl({ provider: 'youtube', id: 'dQw4w9WgXcQ', start: 5 })).toBe(
			'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1&start=5'
		);
		expect(embedPlayerUrl({ provider: 'vimeo', id: '123456', hash: 'abcdef' })).toBe('https://player.vimeo.com/video/123456?autoplay=1&h=abcdef');
		expect(embedPlayerLabel({ provider: 'vimeo', id: '123456' })).toBe('Vimeo Player');
		expect(embedPlayerLabel({ provider: 'instagram', id: 'Cabcde1' })).toBe('Instagram Post');
		expect(spriteHref('share-x', '/sprite.svg')).toBe('/sprite.svg#share-x');
	});

	it('encodes every inserted text and address', () => {
		const hostile = { embedTitle: '"><script>alert(1)</script>', embedText: '<img src=x onerror=alert(1)>' };
		for (const item of [
			{ provider: 'youtube', id: 'dQw4w9WgXcQ' },
			{ provider: 'x', id: '12345' },
			{ provider: 'instagram', id: 'Cabcde1' }
		] as EmbedItem[]) {
			for (const asLink of [false, true]) {
				const html = embedFacadeHtml(hostile, item, asLink, '/s.svg"><script>');
				expect(html).not.toMatch(/<script|<img src=x/);
				expect(html).toContain('&lt;script&gt;');
			}
		}
	});

	it('builds a video facade as a link with its label', () => {
		const html = embedFacadeHtml({ embedTitle: 'Film' }, { provider: 'youtube', id: 'dQw4w9WgXcQ' }, true);
		expect(html).toContain('class="embed-slot embed-slot--video cmp" data-embed-provider="youtube"');
		expect(html).toContain('data-iframe-url="https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1"');
		expect(html).toContain('href="https://www.youtube.com/watch?v=dQw4w9WgXcQ"');
		expect(html).toContain('aria-label="Play: Film"');
		expect(html).toContain('<img class="embed-slot-thumbnail" src="https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg"');
	});
});
