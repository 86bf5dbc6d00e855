import { describe, expect, it } from 'vitest';
import { getSchema, type JSONContent } from '@tiptap/core';
import Document from '@tiptap/extension-document';
import HardBreak from '@tiptap/extension-hard-break';
import Paragraph from '@tiptap/extension-paragraph';
import Text from '@tiptap/extension-text';
import { Node } from '@tiptap/pm/model';
import { highlight } from './extensions';
import { overLimitDecorations } from './extensions';
import { deniedLinkHosts, isAllowedUri, shouldAutoLink } from './link-policy';
import { blurSaveAction, preMountText } from './rich-text-host';
import { lengthBandOf } from './text-length';
import { codePointCount, counterShown, countDocumentCharacters } from './text-count';

const schema = getSchema([Document, Paragraph, Text, HardBreak, highlight]);
const paragraph = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content });
const text = (value: string): JSONContent => ({ type: 'text', text: value });
const doc = (...content: JSONContent[]) => Node.fromJSON(schema, { type: 'doc', content });

describe('the counting rule', () => {
	it.each([
		['one paragraph', doc(paragraph(text('hello'))), 5],
		['a second paragraph adds one for the break', doc(paragraph(text('ab')), paragraph(text('cd'))), 5],
		['an empty second paragraph still adds its break', doc(paragraph(text('ab')), paragraph()), 3],
		['a hard break adds one', doc(paragraph(text('ab'), { type: 'hardBreak' }, text('cd'))), 5],
		['an emoji is one character, not two units', doc(paragraph(text('a😀b'))), 3],
		['marked text counts like plain text', doc(paragraph(text('a'), { ...text('bc'), marks: [{ type: 'highlight' }] })), 3]
	])('%s', (_name, document, expected) => expect(countDocumentCharacters(document)).toBe(expected));

	it('counts code points of lone surrogates once each', () => expect(codePointCount('\ud83d\ud83d')).toBe(2));

	it.each([
		[180, 200, false],
		[181, 200, true],
		[500, 0, false]
	])('the counter at %i of %i shows: %s', (count, limit, shown) => expect(counterShown(count, limit)).toBe(shown));
});

describe('over-limit marks', () => {
	const marked = (document: Node, limit: number) =>
		overLimitDecorations(document, limit)
			.find()
			.map((decoration) => document.textBetween(decoration.from, decoration.to));

	it('marks from the 201st character', () => {
		const document = doc(paragraph(text('a'.repeat(200) + 'XY')));
		expect(marked(document, 200)).toEqual(['XY']);
		expect(marked(doc(paragraph(text('a'.repeat(200)))), 200)).toEqual([]);
	});

	it('measures text after a break against the limit after the break', () => {
		// 3 + 1 (break) + 2 = 6: with a limit of 5 only the last character is over.
		expect(marked(doc(paragraph(text('abc')), paragraph(text('de'))), 5)).toEqual(['e']);
		expect(marked(doc(paragraph(text('abc'), { type: 'hardBreak' }, text('de'))), 4)).toEqual(['de']);
	});

	it('never splits an emoji when the limit falls after it', () => {
		expect(marked(doc(paragraph(text('😀😀😀'))), 2)).toEqual(['😀']);
	});

	it('marks nothing without a limit', () => expect(marked(doc(paragraph(text('abc'))), 0)).toEqual([]));
});

describe('link policy', () => {
	const context = {
		defaultProtocol: 'https',
		protocols: ['http', 'https'],
		defaultValidate: (url: string) => !/^(javascript|data|vbscript):/i.test(url)
	};

	it.each([
		['https://example.com/a', true],
		['example.com/path', true],
		['http://example.com', true],
		['javascript:alert(1)', false],
		['JAVASCRIPT:alert(1)', false],
		['data:text/html,<script>alert(1)</script>', false],
		['ftp://example.com/file', false],
		['file:///etc/passwd', false],
		['mailto:someone@example.com', false],
		[`https://${deniedLinkHosts[0]}/admin`, false],
		[`http://${deniedLinkHosts[1]}:8080/`, false],
		['https://', false],
		['', false]
	])('isAllowedUri(%j) is %s', (url, allowed) => expect(isAllowedUri(url, context)).toBe(allowed));

	it('refuses what the editor\'s own validation refuses, even with an allowed protocol', () => {
		expect(isAllowedUri('https://example.com', { ...context, defaultValidate: () => false })).toBe(false);
	});

	it.each([
		['example.com', true],
		['https://example.com', true],
		[deniedLinkHosts[0], false],
		[`${deniedLinkHosts[1]}/x`, false],
		['http://[::1', false]
	])('shouldAutoLink(%j) is %s', (url, linked) => expect(shouldAutoLink(url)).toBe(linked));
});

describe('text length bands', () => {
	it.each([
		[0, 3, 3],
		[160, 3, 3],
		[161, 2, 3],
		[650, 2, 3],
		[700, 2, 2],
		[1400, 1, 2],
		[1401, 1, 1]
	])('%i characters rate engagement %i and readability %i', (count, engagement, readability) =>
		expect(lengthBandOf(count)).toMatchObject({ engagement, readability })
	);
});

describe('pre-mount text', () => {
	it.each([
		['markup is dropped, never kept', '<p>a &amp; b<img src=x onerror="alert(1)"><script>alert(2)</script></p>', 'a & b'],
		['JSON paragraphs join with spaces, their runs directly', { type: 'doc', content: [paragraph(text('a'), text('b')), paragraph(text('c'))] }, 'ab c'],
		['nothing gives nothing', null, '']
	])('%s', (_name, content, expected) => expect(preMountText(content as never)).toBe(expected));
});

describe('what a blur saves', () => {
	it('cleans HTML on the way out as stored HTML is cleaned on the way in: pasted links to other hosts lose their address', () => {
		const action = blurSaveAction({
			updateAction: { name: 'slot.setText', payload: { slotId: 's1' } },
			maxLength: 0,
			useHtml: true,
			atFocus: null,
			doc: {} as never,
			html: () => '<p><a href="//evil.example/x">one</a> <a href="/\\evil.example">two</a> <a href="https://ok.example/">three</a></p>',
			text: () => ''
		});
		const saved = String(action?.payload.text);
		expect(saved).not.toMatch(/evil/);
		expect(saved).toContain('href="https://ok.example/"');
		expect(saved).toContain('>one</a>');
	});
});
