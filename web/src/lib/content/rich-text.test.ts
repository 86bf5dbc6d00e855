import { describe, expect, it } from 'vitest';
import {
	headlineText,
	plainTextOf,
	richTextButtonClass,
	richTextRuns,
	sanitizeHeadlineHtml,
	sanitizeRichText,
	stripTags
} from './rich-text';
import { setImageSources } from '../links/links';

describe('sanitizeRichText', () => {
	it.each([
		['a javascript: href', '<a href="javascript:alert(1)">x</a>', /javascript/i],
		['an entity-obfuscated javascript: href', '<a href="jav&#x09;ascript&colon;alert(1)">x</a>', /href/],
		['a protocol-relative href', '<a href="//evil.example/x">x</a>', /evil/],
		['a data: image source', '<img src="data:image/svg+xml;base64,PHN2Zz4=">', /data:/],
		['a protocol-relative image source', '<img src="//evil.example/a.png">', /evil/],
		['hostile srcset candidates', '<img srcset="javascript:alert(1) 1x, //evil.example/c.jpg 3x">', /javascript|evil/],
		['an event attribute', '<p onclick="steal()">hi</p>', /onclick|steal/],
		['an event attribute on an image', '<img src="https://a.example/x.jpg" onerror="steal()">', /onerror|steal/],
		['a style attribute', '<p style="background:url(javascript:x)">hi</p>', /style|url/],
		['script contents', '<script>steal()</script>after', /steal|script/],
		['style contents', '<style>body{display:none}</style>text', /display|style/],
		['script inside svg', '<svg><script>steal()</script></svg>', /steal/],
		['an iframe and its contents', '<iframe src="https://evil.example">fallback</iframe>', /iframe|fallback|evil/],
		['a data: link', '<a href="data:text/html,<script>steal()</script>">x</a>', /data:|steal/],
		['a class on a div', '<div class="overlay" data-embed="youtube">d</div>', /overlay/]
	])('removes %s', (_name, input, forbidden) => {
		expect(sanitizeRichText(input)).not.toMatch(forbidden);
	});

	it('keeps the text of a link whose address it drops, and marks every link external', () => {
		expect(sanitizeRichText('<a href="javascript:alert(1)">read</a>')).toBe(
			'<a target="_blank" rel="noopener noreferrer nofollow">read</a>'
		);
	});

	it('keeps safe srcset candidates and allowed schemes', () => {
		setImageSources(['https://a.example']);
		expect(sanitizeRichText('<img src="https://a.example/x.jpg" srcset="javascript:x 1x, https://a.example/y.jpg 2x">')).toBe(
			'<img src="https://a.example/x.jpg" srcset="https://a.example/y.jpg 2x" />'
		);
		expect(sanitizeRichText('<a href="mailto:me@example.com">mail</a>')).toContain('href="mailto:me@example.com"');
	});

	it('loads images only from the hosts images may come from', () => {
		setImageSources(['https://media.example', 'https://*.fbcdn.net']);
		expect(
			sanitizeRichText(
				'<img src="https://tracker.example/pixel.gif" srcset="https://tracker.example/a.jpg 1x, https://media.example/b.jpg 2x" alt="a">' +
					'<img src="https://x.fbcdn.net/c.jpg">'
			)
		).toBe('<img alt="a" srcset="https://media.example/b.jpg 2x" /><img src="https://x.fbcdn.net/c.jpg" />');
	});

	it.each([
		['one variant', 'rich-text-button rich-text-button--primary extra', 'rich-text-button rich-text-button--primary'],
		['the other variant', 'rich-text-button--secondary rich-text-button', 'rich-text-button rich-text-button--secondary'],
		['both variants', 'rich-text-button rich-text-button--primary rich-text-button--secondary', null],
		['no variant', 'rich-text-button', null],
		['a variant without the base class', 'rich-text-button--primary', null],
		['an unrelated class', 'fancy', null]
	])('gives a link with %s the button class %s', (_name, classes, expected) => {
		const html = sanitizeRichText(`<a class="${classes}" href="https://a.example">go</a>`);
		const match = /class="([^"]*)"/.exec(html);
		expect(match?.[1] ?? null).toBe(expected);
	});

	it('builds the button class from a variant', () => {
		expect(richTextButtonClass('secondary')).toBe('rich-text-button rich-text-button--secondary');
	});

	it('takes figure images from the resolver and leaves other images alone', () => {
		setImageSources(['https://old.example']);
		const resolve = (id: string) => (id === 'm1' ? { src: `https://cdn.example/${id}.jpg`, srcset: 'https://cdn.example/m1@2x.jpg 2x' } : null);
		const html =
			'<figure data-media-id="m1"><img src="https://old.example/a.jpg"></figure>' +
			'<figure data-media-id="unknown"><img src="https://old.example/b.jpg"></figure>' +
			'<img src="https://old.example/c.jpg">';
		expect(sanitizeRichText(html, resolve)).toBe(
			'<figure data-media-id="m1"><img src="https://cdn.example/m1.jpg" srcset="https://cdn.example/m1@2x.jpg 2x" /></figure>' +
				'<figure data-media-id="unknown"><img src="https://old.example/b.jpg" /></figure>' +
				'<img src="https://old.example/c.jpg" />'
		);
	});

	it('returns "" for empty or non-text input', () => {
		expect(sanitizeRichText('')).toBe('');
		expect(sanitizeRichText(null)).toBe('');
		expect(sanitizeRichText(42)).toBe('');
	});

	it('is stable: cleaning clean output changes nothing', () => {
		const once = sanitizeRichText('<p class="x">A &amp; B <a href="https://a.example" class="rich-text-button rich-text-button--primary">go</a></p>');
		expect(sanitizeRichText(once)).toBe(once);
	});
});

describe('plain text and headlines', () => {
	it('strips tags, drops code and gives the text itself', () => {
		expect(stripTags('<b>Hi</b>')).toBe('Hi');
		expect(stripTags('Tom &amp; Jerry <script>x()</script>&lt;3')).toBe('Tom & Jerry <3');
		expect(stripTags('Tom & Jerry')).toBe('Tom & Jerry');
		expect(stripTags('&amp;lt; decodes once')).toBe('&lt; decodes once');
	});

	it('leaves references without a semicolon alone', () => {
		expect(stripTags('<a href="x">go</a> https://a.example/?a=1&notify=2&copy=3')).toBe('go https://a.example/?a=1&notify=2&copy=3');
	});

	it('keeps plain text without markup exactly as written', () => {
		expect(plainTextOf('Tom &amp; Jerry')).toBe('Tom &amp; Jerry');
		expect(plainTextOf('<i>Tom</i> &amp; Jerry')).toBe('Tom & Jerry');
	});

	it('keeps only strong tags in a heading headline', () => {
		expect(sanitizeHeadlineHtml('<h2>Big <em>news</em> <strong>now</strong></h2>')).toBe('Big news <strong>now</strong>');
		expect(headlineText('  <h1>Big <strong>news</strong></h1>')).toBe('Big news');
	});

	it('encodes a headline without a heading tag as text', () => {
		expect(sanitizeHeadlineHtml('a < b')).toBe('a &lt; b');
		expect(sanitizeHeadlineHtml('<p>not a heading</p>')).toBe('&lt;p&gt;not a heading&lt;/p&gt;');
		expect(headlineText('Fish & chips')).toBe('Fish & chips');
	});
});

describe('richTextRuns', () => {
	it('turns blocks into lines with flags, bullets and media markers', () => {
		const runs = richTextRuns(
			'<h2>Title</h2><p>Hello <strong>bold</strong> <a href="https://a.example">link</a> &amp; more</p>' +
				'<ul><li>one</li><li><em>two</em></li></ul><figure data-media-id="m1"><img src="https://a.example/b.jpg"></figure>' +
				'<div data-embed="youtube" data-embed-title="A film"></div><div data-embed="x"></div><p>end<br>line</p><p></p>'
		);
		expect(runs).toEqual([
			{ text: 'Title', heading: 2 },
			{ text: '\nHello ' },
			{ text: 'bold', bold: true },
			{ text: ' ' },
			{ text: 'link', link: 'https://a.example' },
			{ text: ' & more\n• one\n• ' },
			{ text: 'two', italic: true },
			{ text: '\n' },
			{ text: '', mediaId: 'm1' },
			{ text: '\nA film\nEmbedded content — view the original story\nend\nline' }
		]);
	});

	it('does not carry a link whose address was not allowed', () => {
		expect(richTextRuns('<p><a href="javascript:x">t</a></p>')).toEqual([{ text: 't' }]);
	});
});
