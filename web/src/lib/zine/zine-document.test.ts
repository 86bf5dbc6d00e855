import { describe, expect, it } from 'vitest';
import { readZineSettings, validateZineDocument, ZineDocumentError, zineSettingsText, type ZineDocument } from './zine-document';
import { frozen, photo, text, zine } from './zine-fixtures.test-support';

const key = (mediaId: string, stackId = 'st1') => `zines/u1/${stackId}/${mediaId}/${'a'.repeat(32)}`;
const replacement = (mediaId: string) => ({ objectKey: key(mediaId), generation: '1700000000000', width: 6000, height: 4000, filename: 'big.tif', expiresAt: 1_800_000_000_000 });

function issuesOf(document: unknown): string[] {
	try {
		validateZineDocument(document);
		return [];
	} catch (error) {
		expect(error).toBeInstanceOf(ZineDocumentError);
		return (error as ZineDocumentError).issues;
	}
}

const edit = (change: (document: ZineDocument) => void, count = 8) => {
	const document = zine(count);
	change(document);
	return document;
};

describe('zine document rules', () => {
	it('accepts a booklet with merges, texts, own frames, positions and replacements, without changing it', () => {
		const document = frozen(
			edit((document) => {
				document.pages[0] = { id: 'cover', layout: 'cover', slots: [], texts: [text('Title', { size: 28 }), text('Sub'), text('By me')] };
				document.pages[1].slots = [null];
				document.pages[2].slots = [null];
				document.merges = { '1': photo('wide', { frame: { x: 0, y: 0.1, w: 1, h: 0.8 } }) };
				document.pages[3] = { id: 'p3', layout: 'quad', slots: [photo('m3'), null], slotPositions: [2, 0] };
				document.pages[4] = { id: 'p4', layout: 'photo-note', slots: [photo('m4', { frame: { x: 0.5, y: 0.5, w: 0.5, h: 0.5 } })], texts: [text('', { frame: { x: 0, y: 0, w: 0.3, h: 0.3 } })] };
				document.replacements = { m3: replacement('m3') };
			})
		);
		expect(validateZineDocument(document)).toBe(document);
	});

	it.each<[string, () => unknown, string]>([
		['six pages', () => zine(6), 'A booklet needs a multiple of four pages'],
		['84 pages', () => zine(84), 'A booklet needs a multiple of four pages'],
		['a page id twice', () => edit((d) => (d.pages[2].id = 'p1')), 'Page IDs must be unique'],
		['a page id with a slash', () => edit((d) => (d.pages[2].id = 'a/b')), 'Invalid page id on page 3'],
		['fewer slots than frames', () => edit((d) => (d.pages[2].layout = 'stacked')), 'Slot count does not match layout'],
		['a position past the frames', () => edit((d) => (d.pages[2].slotPositions = [1])), 'Invalid preset slot positions'],
		['a position twice', () => edit((d) => Object.assign(d.pages[2], { layout: 'quad', slots: [null, null], slotPositions: [1, 1] })), 'Invalid preset slot positions'],
		['a text on a photo layout', () => edit((d) => (d.pages[2].texts = [text('x')])), 'Text count does not match layout'],
		['a text position past the frames', () => edit((d) => Object.assign(d.pages[2], { layout: 'note', slots: [], texts: [text('x')], textPositions: [1] })), 'Invalid preset text positions'],
		['a photo placed twice', () => edit((d) => (d.pages[2].slots = [photo('m1')])), 'Each photo can be placed only once'],
		['a photo on a page and across a spread', () => edit((d) => ((d.pages[3].slots = [null]), (d.pages[4].slots = [null]), (d.merges = { '3': photo('m1') }))), 'Each photo can be placed only once'],
		['a merge at an even index', () => edit((d) => ((d.pages[2].slots = [null]), (d.pages[3].slots = [null]), (d.merges = { '2': null }))), 'Only interior reading spreads can be merged'],
		['a merge onto the back cover', () => edit((d) => ((d.pages[7].slots = [null]), (d.pages[6].slots = [null]), (d.merges = { '7': null }))), 'Only interior reading spreads can be merged'],
		['a merge key with a leading zero', () => edit((d) => ((d.pages[3].slots = [null]), (d.pages[4].slots = [null]), (d.merges = { '03': null }))), 'Only interior reading spreads can be merged'],
		['a merge over a photo', () => edit((d) => ((d.pages[3].slots = [null]), (d.merges = { '3': null }))), 'Merged pages must not hide photos'],
		['a merge over a text', () => edit((d) => ((d.pages[3] = { id: 'p3', layout: 'note', slots: [], texts: [text('x')] }), (d.pages[4].slots = [null]), (d.merges = { '3': null }))), 'Text pages cannot be merged'],
		['a frame past the edge', () => edit((d) => (d.pages[1].slots[0]!.frame = { x: 0.5, y: 0, w: 0.6, h: 1 })), 'Frame must fit on the page'],
		['a font of the interface', () => edit((d) => Object.assign(d.pages[2], { layout: 'note', slots: [], texts: [text('x', { font: 'Body Sans' })] })), 'Choose a Google Font for print'],
		['an unknown layout', () => edit((d) => ((d.pages[2] as { layout: string }).layout = 'poster')), 'Unknown print page layout'],
		['a margin of 33 mm', () => zine(8, { margin: 33 }), 'Invalid margin'],
		['321 replacements', () => zine(8, { replacements: Object.fromEntries(Array.from({ length: 321 }, (_, i) => [`r${i}`, replacement(`r${i}`)])) }), 'Too many replacements'],
		['a replacement key outside "zines/"', () => zine(8, { replacements: { m1: { ...replacement('m1'), objectKey: `uploads/u1/st1/m1/${'a'.repeat(32)}` } } }), 'Invalid replacement key for m1']
	])('refuses %s', (_what, make, issue) => {
		expect(issuesOf(make())).toContain(issue);
	});

	it('collects every issue, not just the first', () => {
		const issues = issuesOf(edit((d) => ((d.pages[2].id = 'p1'), (d.pages[3].slots = [photo('m1')])), 12));
		expect(issues).toEqual(expect.arrayContaining(['Page IDs must be unique', 'Each photo can be placed only once']));
	});
});

describe('zine settings text', () => {
	it('holds the settings without pages and merges and reads back the same', () => {
		const document = frozen(zine(8, { paper: 'tabloid', margin: 0, pageNumbers: true, replacements: { m1: replacement('m1') } }));
		const textValue = zineSettingsText(document);
		expect(JSON.parse(textValue)).not.toHaveProperty('pages');
		expect(readZineSettings(textValue)).toEqual({ schemaVersion: 1, paper: 'tabloid', margin: 0, pageNumbers: true, replacements: { m1: replacement('m1') } });
	});

	it.each<[string, unknown]>([
		['not JSON', '{"paper":'],
		['too long', JSON.stringify({ schemaVersion: 1, paper: 'a4', margin: 10, pageNumbers: false, note: 'x'.repeat(200_000) })],
		['an unknown paper', JSON.stringify({ schemaVersion: 1, paper: 'b5', margin: 10, pageNumbers: false })],
		['pages inside', JSON.stringify({ schemaVersion: 1, paper: 'a4', margin: 10, pageNumbers: false, pages: [] })]
	])('refuses settings %s', (_what, value) => {
		expect(() => readZineSettings(value)).toThrow(ZineDocumentError);
	});

	it('reads missing settings as A4 with a 10 mm margin and no page numbers', () => {
		expect(readZineSettings(undefined)).toEqual({ schemaVersion: 1, paper: 'a4', margin: 10, pageNumbers: false });
	});
});
