// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { Editor } from '@tiptap/core';
import { articleBodyContentExtensions } from './article-schema';
import { figureFromMedia } from './article-nodes';
import { setImageSources } from '$lib/links/links';

// The hosts the fixtures' pictures come from count as media hosts.
setImageSources(['https://cdn.test', 'https://old.test']);

const editors: Editor[] = [];
afterEach(() => {
	for (const editor of editors.splice(0)) editor.destroy();
});

function editorWith(html: string, resolveMedia?: (id: string) => { src: string; srcset?: string } | null) {
	const editor = new Editor({ element: document.createElement('div'), extensions: articleBodyContentExtensions('story', resolveMedia), content: html });
	editors.push(editor);
	return editor;
}

const figureNode = (editor: Editor) => editor.getJSON().content?.find((node) => node.type === 'figure');
const embedNode = (editor: Editor) => editor.getJSON().content?.find((node) => node.type === 'embed');

describe('the figure node', () => {
	it.each([
		[
			'full figure with alt and caption',
			'<figure data-media-id="m1" data-size="wide"><img src="https://cdn.test/m1-1600.jpg" srcset="https://cdn.test/m1-800.jpg 800w" alt="Harbour"><figcaption>At dawn</figcaption></figure>',
			'<figure data-media-id="m1" data-size="wide"><img src="https://cdn.test/m1-1600.jpg" srcset="https://cdn.test/m1-800.jpg 800w" alt="Harbour"><figcaption>At dawn</figcaption></figure>'
		],
		[
			'a bad size reads "full", an empty alt is omitted',
			'<figure data-media-id="m2" data-size="giant"><img src="https://cdn.test/m2.jpg" alt=""><figcaption></figcaption></figure>',
			'<figure data-media-id="m2" data-size="full"><img src="https://cdn.test/m2.jpg"><figcaption></figcaption></figure>'
		]
	])('round trip: %s', (_name, html, expected) => {
		const first = editorWith(html).getHTML();
		expect(first).toBe(expected);
		expect(editorWith(first).getHTML()).toBe(expected);
	});

	it('keeps only what the sanitiser allows from a hostile paste', () => {
		const editor = editorWith(
			'<figure data-media-id="m3" onclick="steal()"><img src="javascript:alert(1)" onerror="steal()" srcset="x 1w" alt="a"><figcaption><script>steal()</script>Cap</figcaption></figure>'
		);
		const attrs = figureNode(editor)?.attrs ?? {};
		expect(attrs.src).toBeNull();
		expect(attrs.caption).toBe('Cap');
		const dom = editor.view.dom.innerHTML;
		expect(dom).not.toMatch(/onerror|onclick|javascript:|<script/i);
		expect(editor.getHTML()).not.toMatch(/onerror|onclick|javascript:|steal/i);
	});

	it('shows the media record\'s addresses in its view when the interface has the record', () => {
		const editor = editorWith('<figure data-media-id="m4"><img src="https://old.test/a.jpg"></figure>', (id) =>
			id === 'm4' ? { src: 'https://cdn.test/m4-2000.jpg', srcset: 'https://cdn.test/m4-2000.jpg 2000w' } : null
		);
		const image = editor.view.dom.querySelector('figure img');
		expect(image?.getAttribute('src')).toBe('https://cdn.test/m4-2000.jpg');
		expect(image?.getAttribute('srcset')).toBe('https://cdn.test/m4-2000.jpg 2000w');
		// The stored document keeps what it had.
		expect(figureNode(editor)?.attrs?.src).toBe('https://old.test/a.jpg');
	});

	it('changes its size from the view\'s buttons', () => {
		const editor = editorWith('<figure data-media-id="m5" data-size="full"><img src="https://cdn.test/m5.jpg"></figure>');
		const wide = [...editor.view.dom.querySelectorAll('button')].find((button) => button.textContent === 'Wide')!;
		wide.click();
		expect(figureNode(editor)?.attrs?.size).toBe('wide');
		expect(wide.getAttribute('aria-pressed')).toBe('true');
	});

	it('takes a media record\'s largest address of the first format it has', () => {
		const media = {
			id: 'm6',
			formats: {
				jpeg: { widths: [400, 1600, 800], urls: { '400': 'j400', '800': 'j800', '1600': 'j1600' } },
				webp: { widths: [400, 800], urls: { '400': 'w400', '800': 'w800' } }
			}
		};
		expect(figureFromMedia(media)).toEqual({ mediaId: 'm6', src: 'w800', srcset: 'w400 400w, w800 800w', alt: '', caption: '', size: 'full' });
		expect(figureFromMedia({ id: 'm7' }, { size: 'wide', alt: 'A' })).toMatchObject({ src: null, srcset: null, size: 'wide', alt: 'A' });
	});
});

describe('the embed node', () => {
	it('round-trips a valid embed and shows its rendering', () => {
		const html = '<div data-embed="youtube" data-embed-id="dQw4w9WgXcQ" data-embed-start="42" data-embed-title="Song"></div>';
		const editor = editorWith(html);
		expect(editor.getHTML()).toBe(html);
		expect(editorWith(editor.getHTML()).getHTML()).toBe(html);
		expect(editor.view.dom.querySelector('.article-embed .embed-slot')).not.toBeNull();
	});

	it.each([
		['a javascript: thumbnail', '<div data-embed="youtube" data-embed-id="dQw4w9WgXcQ" data-embed-thumbnail="javascript:alert(1)" onclick="x()"></div>', true],
		['an unknown provider', '<div data-embed="evil" data-embed-id="abc" data-embed-title="&lt;img src=x onerror=alert(1)&gt;"></div>', false],
		['an id that does not validate', '<div data-embed="youtube" data-embed-id="&quot;&gt;&lt;script&gt;"></div>', false]
	])('a hostile paste with %s never reaches the page', (_name, html, rendered) => {
		const editor = editorWith(html);
		const view = editor.view.dom.querySelector('.article-embed')!;
		expect(view.innerHTML).not.toMatch(/javascript:|onerror|onclick|<script/i);
		expect(view.innerHTML === '').toBe(!rendered);
		expect(embedNode(editor)).toBeDefined();
	});
});
