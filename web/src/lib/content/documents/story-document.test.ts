import { describe, expect, it } from 'vitest';
import type { ContentDraft } from '../content-types';
import { block, mediaSlot, slot } from '../actions/catalogue-fixtures.test-support';
import { readStoryDocument, writeStoryDocument, type StoryDocument } from './story-document';

const available = ['m1', 'm2', 'm3'];

function draft(): ContentDraft {
	return {
		title: 'Harbour &amp; hills',
		blocks: [
			block('photo', [mediaSlot('s-photo', 'm1', { caption: 'Boats at dawn' })], { presetName: 'wide-full-width' }),
			block('text', [slot('s-text', { type: 'text', text: '<p>First line<br>second line</p><p>Next &lt;para&gt;</p>' })]),
			block('article', [
				slot('s-article', {
					type: 'article',
					caption: 'Long read',
					text: '<p>Body</p>',
					properties: { headline: 'Long read', leadIn: 'A teaser', wordCount: '1', characterCount: '4', readingTime: '2' }
				})
			]),
			block('two-slots', [mediaSlot('s-a', 'm2'), slot('s-b')]),
			block('hero', [mediaSlot('s-hero', 'm3')], { type: 'hero', presetName: 'hero' }),
			block('gone-media', [mediaSlot('s-gone', 'm9')]),
			block('embed-text', [slot('s-embed', { type: 'text', text: '<figure data-media-id="m2"><img src="x"></figure>' })]),
			block('product', [slot('s-product', { type: 'text', text: '<p>Shop</p>', productId: 'p1' })]),
			block('nested', [slot('s-nested', { type: 'text', text: '<p>x</p>', slots: [slot('child')] })])
		],
		mediaIds: ['m1', 'm2', 'm3', 'm9', 'loose'],
		detachedMediaIds: ['old']
	};
}

describe('the story document', () => {
	it('reads every block kind, keeping what it cannot express as preserve', () => {
		expect(readStoryDocument(draft(), available)).toEqual({
			title: 'Harbour & hills',
			items: [
				{ id: 'photo', type: 'photo', mediaId: 'm1', caption: 'Boats at dawn' },
				{ id: 'text', type: 'text', text: 'First line\nsecond line\n\nNext <para>' },
				{ id: 'article', type: 'article', title: 'Long read', summary: 'A teaser', text: 'Body' },
				...['two-slots', 'hero', 'gone-media', 'embed-text', 'product', 'nested'].map((id) => ({ id, type: 'preserve' }))
			]
		});
	});

	it('gives back the same draft for the unchanged document and reads its own writing back', () => {
		const original = draft();
		const read = readStoryDocument(original, available);
		expect(writeStoryDocument(original, structuredClone(read), 'issue', available)).toBe(original);

		const edited = structuredClone(read);
		edited.items = edited.items.map((item) => (item.type === 'text' ? { ...item, text: 'Rewritten & new' } : item));
		edited.items.push({ type: 'photo', mediaId: 'm2', caption: 'New <b>one</b>' }, { type: 'article', title: 'T', summary: 'S', text: 'Words here' });
		const ids = ['nb1', 'ns1', 'nb2', 'ns2'];
		const written = writeStoryDocument(original, edited, 'issue', available, { newId: () => ids.shift()! });
		const reread = readStoryDocument(written, available);
		expect(reread.items.at(-2)).toEqual({ id: 'nb1', type: 'photo', mediaId: 'm2', caption: 'New <b>one</b>' });
		expect(readStoryDocument(writeStoryDocument(written, structuredClone(reread), 'issue', available), available)).toEqual(reread);
		expect(original).toEqual(draft());
	});

	it('changes one block for one changed caption and leaves the others equal', () => {
		const original = draft();
		const document = readStoryDocument(original, available);
		(document.items[0] as { caption: string }).caption = 'Boats & <light>';
		const written = writeStoryDocument(original, document, 'issue', available);
		expect(written.blocks[0].slots[0].caption).toBe('Boats &#38; &#60;light&#62;');
		expect(written.blocks.slice(1)).toEqual(original.blocks.slice(1));
		expect(written.title).toBe(original.title);
	});

	it('moves a preserve entry, and keeps the media lists in step', () => {
		const original = draft();
		const document = readStoryDocument(original, available);
		const moved = document.items.splice(3, 1)[0];
		document.items.unshift(moved);
		document.items = document.items.filter((item) => item.id !== 'photo');
		const written = writeStoryDocument(original, document, 'issue', available);
		expect(written.blocks.map((each) => each.id)).toEqual(['two-slots', 'text', 'article', 'hero', 'gone-media', 'embed-text', 'product', 'nested']);
		expect(written.mediaIds).toEqual(['m2', 'm3', 'm9', 'loose']);
		expect(written.detachedMediaIds).toEqual(['old', 'm1']);
	});

	it('turns an article into text without its article fields, and applies layout and spacing', () => {
		const document = readStoryDocument(draft(), available);
		document.items[2] = { id: 'article', type: 'text', text: 'Plain now', layout: 'wide-left', spacing: 'l' };
		const written = writeStoryDocument(draft(), document, 'issue', available);
		const changed = written.blocks[2];
		expect(changed.presetName).toBe('wide-left');
		expect(changed.composition.padding).toEqual(['l', 'l']);
		expect(changed.compositionM.padding).toEqual(['l', 'l']);
		expect(changed.slots[0]).toMatchObject({ type: 'text', text: '<p>Plain now</p>', caption: null, properties: {} });
	});

	const refusals: { what: string; edit: (document: StoryDocument) => void; layout?: string; message: string | RegExp }[] = [
		{ what: 'a dropped preserve entry', edit: (d) => d.items.splice(3, 1), message: 'Keep preserved blocks unchanged. Edit or remove advanced blocks in Wrenfold.' },
		{ what: 'a preserve entry turned into text', edit: (d) => (d.items[3] = { id: 'two-slots', type: 'text', text: 'x' }), message: 'Keep preserved blocks unchanged. Edit or remove advanced blocks in Wrenfold.' },
		{ what: 'an unknown id', edit: (d) => d.items.push({ id: 'nope', type: 'text', text: 'x' }), message: 'Unknown item ID. Read the latest story; omit IDs for new items.' },
		{ what: 'a repeated id', edit: (d) => d.items.push({ ...d.items[1] }), message: /Each existing item ID must appear at most once\./ },
		{ what: 'a photo turned into text', edit: (d) => (d.items[0] = { id: 'photo', type: 'text', text: 'x' }), message: 'Keep the photo and add text or an article beside it.' },
		{ what: 'an unknown field', edit: (d) => Object.assign(d.items[1], { html: '<p>x</p>' }), message: /Invalid story document/ },
		{ what: 'text over 50,000 characters', edit: (d) => ((d.items[1] as { text: string }).text = 'x'.repeat(50001)), message: /Invalid story document/ },
		{ what: 'a new block in another layout', layout: 'moment', edit: (d) => d.items.push({ type: 'text', text: 'x' }), message: 'Add or remove blocks in Wrenfold for this story layout.' },
		{ what: 'reordered blocks in another layout', layout: 'moment', edit: (d) => d.items.reverse(), message: 'Keep the block order for this story layout. Arrange it in Wrenfold.' },
		{ what: 'a layout change in another layout', layout: 'moment', edit: (d) => ((d.items[1] as { layout?: string }).layout = 'wide'), message: 'Change text or captions only for this story layout.' },
		{ what: 'a new photo in another layout', layout: 'moment', edit: (d) => ((d.items[0] as { mediaId: string }).mediaId = 'm2'), message: 'Change photos in Wrenfold for this story layout.' }
	];

	it.each(refusals)('refuses $what and leaves the draft alone', ({ edit, layout, message }) => {
		const original = draft();
		const document = readStoryDocument(original, available);
		edit(document);
		expect(() => writeStoryDocument(original, document, layout, available)).toThrow(message);
		expect(original).toEqual(draft());
	});

	it('accepts 50,000 characters of text', () => {
		const document = readStoryDocument(draft(), available);
		(document.items[1] as { text: string }).text = 'x'.repeat(50000);
		expect(writeStoryDocument(draft(), document, 'issue', available).blocks[1].slots[0].text).toHaveLength(50007);
	});
});
