import { describe, expect, it } from 'vitest';
import type { Block, ContentDraft } from '../content-types';
import { block, mediaSlot, slot } from '../actions/catalogue-fixtures.test-support';
import { readPageDocument, writePageDocument, type PageDocument, type PageSection } from './page-document';

const available = ['img-1', 'img-2', 'img-3', 'img-4', 'img-5'];

/** One section of every editable type, as an assistant would send it for a new page. */
const everyType: PageSection[] = [
	{ type: 'hero', mediaId: 'img-1' },
	{ type: 'portrait', mediaId: null },
	{ type: 'headline', text: 'Hello & welcome', position: 'top-left' },
	{ type: 'intro', html: '<p>Big <strong>intro</strong></p>' },
	{ type: 'text', headline: 'About', html: '<p>Some text</p>', collapsible: true },
	{ type: 'rich-text', html: '<h2>Column</h2><p>Body</p>' },
	{ type: 'image', mediaId: 'img-2', caption: 'A caption' },
	{ type: 'image-text', mediaId: 'img-3', html: '<p>Beside</p>', imageSide: 'right' },
	{ type: 'call-to-action', mediaId: null, headline: 'Join', subheadline: 'Now', html: '<p>Why</p>', buttonText: 'Go', buttonLink: '/join' },
	{ type: 'gallery', headline: 'Shots', layout: 'strip-top', images: [{ mediaId: 'img-4', caption: 'one' }, { mediaId: 'img-5', caption: '' }] },
	{ type: 'links', items: [{ title: 'Shop', link: 'https://example.test/shop', mediaId: null }, { title: 'About', link: '/about', mediaId: 'img-1' }] },
	{
		type: 'events',
		title: 'Dates',
		items: [{ title: 'Talk', date: '2026-05-01', dateText: 'Every Friday', location: 'Oslo', locationFull: 'Main st 1', subheadline: 'Free', link: '', mediaId: null }]
	},
	{ type: 'featured-stories', headline: 'Stories', spaceId: 'space-1' },
	{ type: 'featured-spaces', headline: '' },
	{ type: 'story-index', headline: 'Index', spaceId: '', featuredOnly: true },
	{ type: 'footer', style: 'studio', headline: 'Say hi' }
];

function newIds() {
	let next = 0;
	return { newId: () => `id-${next++}` };
}

function pageDraft(): ContentDraft {
	const written = writePageDocument({ title: 'Home', blocks: [], mediaIds: [] }, { title: 'Home', sections: everyType }, available, newIds());
	return { ...written, blocks: [...written.blocks, ...preservedBlocks()] };
}

const list = (id: string, kind: string, items = [slot(`${id}-i`, { level: 1, caption: 'x', properties: { link: '' } })]) =>
	block(id, [slot(`${id}-l`, { type: 'list', properties: { listKind: kind }, slots: items })], { presetName: 'page-grid-section' });

/** Blocks the document cannot edit, one per reason, with the label each must read as. */
const preserveCases: [label: string, make: () => Block][] = [
	['video or custom image', () => block('p-hero', [mediaSlot('p-hero-s', 'video-1', { name: 'image' })], { type: 'page-hero-section' })],
	['introduction', () => block('p-intro', [mediaSlot('p-intro-s', 'img-1')], { type: 'page-lead-in-section' })],
	['text', () => block('p-text', [slot('p-text-h'), slot('p-text-t', { name: 'text', type: 'text', text: '<figure data-media-id="img-1"></figure>' })], { type: 'page-text-section' })],
	['call to action', () => block('p-cta', [mediaSlot('p-cta-s', 'video-1'), slot('p-cta-t')], { type: 'page-cta-section' })],
	['gallery with a video', () => block('p-gal', [slot('p-gal-r', { type: 'gallery', slots: [mediaSlot('p-gal-c', 'video-1', { level: 1 })] })], { type: 'page-kinetic-gallery-section' })],
	['custom grid', () => block('p-grid3', [slot('a3'), slot('b3'), slot('c3')])],
	['table', () => list('p-table', 'table')],
	['logo list', () => list('p-logos', 'logo-list')],
	['list', () => list('p-list', 'odd')],
	['links with a video', () => list('p-links', 'link-list', [mediaSlot('p-links-i', 'video-1', { level: 1 })])],
	['events with a video', () => list('p-events', 'event-list', [mediaSlot('p-events-i', 'video-1', { level: 1 })])],
	['empty grid', () => block('p-empty', [slot('p-empty-s')], { presetName: 'page-grid-section' })],
	['headline grid', () => block('p-head', [slot('p-head-s', { type: 'headline', text: 'x' })])],
	['image and text grid', () => block('p-it', [mediaSlot('p-it-i', 'img-1', { name: 'image', caption: 'no' }), slot('p-it-t', { type: 'text', text: '<p>x</p>' })])],
	['print-page', () => block('p-print', [], { type: 'print-page' })]
];

const preservedBlocks = () => preserveCases.map(([, make]) => make());

describe('the page document', () => {
	it('reads every section type and each preserve cause', () => {
		const read = readPageDocument(pageDraft(), available);
		expect(read.title).toBe('Home');
		expect(read.sections.slice(0, everyType.length).map(({ id: _id, ...rest }) => JSON.parse(JSON.stringify(rest, (key, value) => (key === 'id' ? undefined : value))))).toEqual(everyType);
		expect(read.sections.slice(everyType.length)).toEqual(preserveCases.map(([label], index) => ({ type: 'preserve', id: preservedBlocks()[index].id, label })));
	});

	it('gives back the same draft unchanged, and reads its own writing back', () => {
		const draft = pageDraft();
		const read = readPageDocument(draft, available);
		expect(writePageDocument(draft, structuredClone(read), available)).toBe(draft);

		const edited: PageDocument = structuredClone(read);
		edited.title = 'Home & away';
		edited.sections[7] = { ...(edited.sections[7] as Extract<PageSection, { type: 'image-text' }>), imageSide: 'left' };
		edited.sections[9] = { ...(edited.sections[9] as Extract<PageSection, { type: 'gallery' }>), images: [{ mediaId: 'img-5', caption: 'only' }] };
		edited.sections.push({ type: 'rich-text', html: '<p onclick="x()">New <script>bad()</script></p>' });
		const written = writePageDocument(draft, edited, available, { newId: () => 'fresh-id' });
		expect(written.title).toBe('Home &#38; away');
		expect(written.blocks[7].presetName).toBe('page-grid-image-text-section');
		expect(written.blocks.at(-1)!.slots[0].text).toBe('<p>New </p>');
		const reread = readPageDocument(written, available);
		expect(readPageDocument(writePageDocument(written, structuredClone(reread), available), available)).toEqual(reread);
		expect(reread.sections[7]).toMatchObject({ type: 'image-text', imageSide: 'left', mediaId: 'img-3' });
		expect(written.blocks.slice(0, 7)).toEqual(draft.blocks.slice(0, 7));
	});

	it('moves and removes preserved sections, keeping the media lists in step', () => {
		const draft = pageDraft();
		const read = readPageDocument(draft, available);
		const sections = read.sections.filter((section) => section.id !== draft.blocks[0].id);
		sections.reverse();
		const written = writePageDocument(draft, { ...read, sections, removeSectionIds: [draft.blocks[0].id] }, available);
		expect(written.blocks.map((each) => each.id)).toEqual(sections.map((section) => section.id));
		expect(written.detachedMediaIds).toEqual([]);
	});

	const refusals: { what: string; edit: (document: PageDocument, draft: ContentDraft) => void; message: string | RegExp }[] = [
		{ what: 'an omitted section', edit: (d, draft) => d.sections.splice(2, 1) && void draft, message: /^Sections id-\d+ are missing\. Keep every existing section, or list it in removeSectionIds to delete it\.$/ },
		{ what: 'an unknown removal', edit: (d) => (d.removeSectionIds = ['nope']), message: 'Unknown section nope. Read the page again.' },
		{ what: 'an unknown section id', edit: (d) => d.sections.push({ type: 'intro', id: 'nope', html: '' }), message: 'Unknown section nope. Omit the ID for a new section.' },
		{ what: 'a new preserve section', edit: (d) => d.sections.push({ type: 'preserve', id: 'nope' }), message: 'A preserve section must keep an existing section ID.' },
		{ what: 'an edited preserve section', edit: (d) => (d.sections[everyType.length] = { type: 'intro', id: 'p-hero', html: '' }), message: 'Section p-hero cannot be edited here. Keep it as preserve, or remove it and add a new section.' },
		{ what: 'a changed type', edit: (d) => (d.sections[3] = { type: 'rich-text', id: d.sections[3].id, html: '' }), message: /^Section id-\d+ is a intro section\. To change its type, remove it and add a new section\.$/ },
		{ what: 'a section both kept and removed', edit: (d) => (d.removeSectionIds = [d.sections[0].id!]), message: /Each section ID may appear once/ },
		{ what: 'a protocol-relative link', edit: (d) => d.sections.push({ type: 'links', items: [{ title: 'x', link: '//evil.test', mediaId: null }] }), message: /Use a site path such as \/about/ },
		{ what: 'a backslash link', edit: (d) => d.sections.push({ type: 'links', items: [{ title: 'x', link: '/\\evil.test', mediaId: null }] }), message: /Use a site path/ },
		{ what: 'a script link', edit: (d) => d.sections.push({ type: 'links', items: [{ title: 'x', link: 'javascript:alert(1)', mediaId: null }] }), message: /Use a site path/ },
		{ what: 'html over 20,000 characters', edit: (d) => d.sections.push({ type: 'intro', html: 'x'.repeat(20001) }), message: /Invalid page document/ }
	];

	it.each(refusals)('refuses $what and leaves the draft alone', ({ edit, message }) => {
		const draft = pageDraft();
		const document = readPageDocument(draft, available);
		edit(document, draft);
		expect(() => writePageDocument(draft, document, available)).toThrow(message);
		expect(draft).toEqual(pageDraft());
	});

	it('keeps list item ids it knows and gives new ones to the rest', () => {
		const draft = pageDraft();
		const document = readPageDocument(draft, available);
		const links = document.sections[10] as Extract<PageSection, { type: 'links' }>;
		const known = links.items[1].id;
		links.items = [{ id: 'x', title: 'Invented', link: '/x', mediaId: null }, { ...links.items[1], title: 'Renamed' }];
		const written = writePageDocument(draft, document, available, { newId: () => 'made-by-writer' });
		expect(written.blocks[10].slots[0].slots.map((item) => [item.id, item.caption])).toEqual([['made-by-writer', 'Invented'], [known, 'Renamed']]);
	});

	it('accepts "/" as a link', () => {
		const draft = pageDraft();
		const document = readPageDocument(draft, available);
		document.sections.push({ type: 'links', items: [{ title: 'Home', link: '/', mediaId: null }] });
		const written = writePageDocument(draft, document, available);
		expect(written.blocks.at(-1)!.slots[0].slots[0].properties).toMatchObject({ link: '/', linkType: 'internal' });
	});
});
