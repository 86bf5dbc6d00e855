import { describe, expect, it } from 'vitest';
import { block, image, mediaSlot, run, runRow, seededDb, slot, stack, type CatalogueRow } from './catalogue-fixtures.test-support';

const clip = (fields: Record<string, unknown>) => ({ id: 'clip01', sorting: 0, text: '', mediaIds: [], slots: [], ...fields });
const withDraft = () => {
	const seed = stack(seedBlocks());
	seed.contentDraft.mediaIds = ['m1', 'm3'];
	return seed;
};
function seedBlocks() {
	return [
		block('b1', [mediaSlot('s1', 'm1', { mediaIds: ['m1', 'a1'], properties: { mobileCrop: 'x' }, caption: 'Cap' })]),
		block('b2', [slot('t1', { type: 'text', text: '<p>Short words</p>' }), slot('e1')]),
		block('b3', [slot('g1', { type: 'gallery', primaryMediaId: 'm3', slots: [mediaSlot('c1', 'm3', { level: 1 }), slot('c2', { level: 1 })] })])
	];
}
const page = () => {
	const seed = stack([block('p1', [slot('target', { name: 'content' })], { type: 'grid' }), block('p2', [slot('hero', { name: 'image' })], { type: 'page-hero-section' })], { type: 'page', layout: 'page' });
	seed.contentDraft.mediaIds = [];
	return seed;
};
const slotOf = (after: { contentDraft: { blocks: { slots: { id: string }[] }[] } }, id: string) => {
	for (const each of after.contentDraft.blocks)
		for (const candidate of each.slots) {
			if (candidate.id === id) return candidate as Record<string, unknown>;
			for (const child of (candidate as { slots?: { id: string }[] }).slots ?? []) if (child.id === id) return child as Record<string, unknown>;
		}
	throw new Error(`no slot ${id}`);
};

const rows: CatalogueRow[] = [
	{
		what: 'slot.convert-to-article attaches the media and sets the article fields',
		name: 'slot.convert-to-article',
		payload: { slotId: 'e1', mediaId: 'art1' },
		seed: withDraft,
		check: async (after, _record, db) => {
			expect(slotOf(after, 'e1')).toMatchObject({ type: 'article', caption: 'Untitled', primaryMediaId: 'art1', mediaIds: ['art1'] });
			expect([...db.memory.media.relations.values()]).toEqual([expect.objectContaining({ mediaId: 'art1', objectId: 'e1', sorting: 0 })]);
		}
	},
	{ what: 'slot.convert-to-headline keeps a short visible text', name: 'slot.convert-to-headline', payload: { slotId: 't1' }, seed: withDraft, check: (after) => expect(slotOf(after, 't1')).toMatchObject({ type: 'headline', text: 'Short words' }) },
	{
		what: 'slot.convert-to-headline of 31 visible characters gives "Headline"',
		name: 'slot.convert-to-headline',
		payload: { slotId: 't1' },
		seed: () => {
			const seed = withDraft();
			seed.contentDraft.blocks[1].slots[0].text = `<p>${'a'.repeat(31)}</p>`;
			return seed;
		},
		check: (after) => expect(slotOf(after, 't1').text).toBe('Headline')
	},
	{
		what: 'slot.convert-to-embed stores the provider item',
		name: 'slot.convert-to-embed',
		payload: { slotId: 't1', url: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ' },
		seed: withDraft,
		check: (after) => expect(slotOf(after, 't1')).toMatchObject({ type: 'embed', text: '', properties: { embedProvider: 'youtube', embedId: 'dQw4w9WgXcQ' } })
	},
	{ what: 'slot.convert-to-embed refuses other links', name: 'slot.convert-to-embed', payload: { slotId: 't1', url: 'https://example.com' }, seed: withDraft, refusal: 'The link is not a YouTube, Vimeo, Instagram or X page' },
	{ what: 'slot.convert-to-embed refuses a media slot', name: 'slot.convert-to-embed', payload: { slotId: 's1', url: 'https://vimeo.com/123456' }, seed: withDraft, refusal: 'Slot s1 is not empty or text' },
	{
		what: 'slot.set-product stores the product and its address',
		name: 'slot.set-product',
		payload: { slotId: 'e1', productId: 'p1' },
		seed: withDraft,
		products: [{ id: 'p1', url: 'https://shop.example/p1' }],
		check: (after) => expect(slotOf(after, 'e1')).toMatchObject({ type: 'product', productId: 'p1', productUrl: 'https://shop.example/p1' })
	},
	{ what: 'slot.set-product without a slot id', name: 'slot.set-product', payload: { productId: 'p1' }, seed: withDraft, refusal: 'Slot id is not set' },
	{
		what: 'slot.empty clears the slot, moves its media to the detached list and releases them',
		name: 'slot.empty',
		payload: { slotId: 's1' },
		seed: withDraft,
		check: (after) => {
			expect(slotOf(after, 's1')).toMatchObject({ type: 'empty', primaryMediaId: null, mediaIds: [], properties: {}, caption: '', text: '' });
			expect(after.contentDraft.mediaIds).toEqual(['m3']);
			expect(after.contentDraft.detachedMediaIds).toEqual(['m1', 'a1']);
		}
	},
	{
		// Kept as the editors expect it: emptying a slot takes its primary out of
		// the media order even when a gallery elsewhere still shows that photo.
		what: 'slot.detach-media takes a shared primary out of the media order',
		name: 'slot.detach-media',
		payload: { slotId: 's1' },
		seed: () => {
			const seed = withDraft();
			seed.contentDraft.blocks[2].slots[0].slots[1] = mediaSlot('c2', 'm1', { level: 1 });
			return seed;
		},
		check: (after) => expect(after.contentDraft.mediaIds).toEqual(['m3'])
	},
	{ what: 'slot.empty names slot and stack when missing', name: 'slot.empty', payload: { slotId: 'zz' }, seed: withDraft, refusal: 'Slot with ID zz not found in stack st1' },
	{ what: 'slot.set-caption', name: 'slot.set-caption', payload: { slotId: 's1', text: 'New' }, seed: withDraft, check: (after) => expect(slotOf(after, 's1').caption).toBe('New') },
	{ what: 'slot.set-mobile-crop', name: 'slot.set-mobile-crop', payload: { slotId: 's1', mobileCrop: 'center' }, seed: withDraft, check: (after) => expect(slotOf(after, 's1').properties).toMatchObject({ mobileCrop: 'center' }) },
	{ what: 'slot.set-property on a gallery child', name: 'slot.set-property', payload: { slotId: 'c2', property: 'focus', value: 'top' }, seed: withDraft, check: (after) => expect(slotOf(after, 'c2').properties).toEqual({ focus: 'top' }) },
	{ what: 'a missing slot names the searched id', name: 'slot.set-property', payload: { slotId: 'nope', property: 'a', value: 'b' }, seed: withDraft, refusal: 'Slot not found in stack nope' },
	{
		what: 'slot.set-exif-settings with applyToAll reaches gallery children with a photo',
		name: 'slot.set-exif-settings',
		payload: { slotId: 's1', settings: { showExifCamera: true, showExifFocal: false, showExifExposure: 1, showExifGPS: 0 }, applyToAll: true },
		seed: withDraft,
		check: (after) => {
			const flags = { showExifCamera: '1', showExifFocal: '0', showExifExposure: '1', showExifGPS: '0' };
			expect(slotOf(after, 's1').properties).toMatchObject(flags);
			expect(slotOf(after, 'c1').properties).toMatchObject(flags);
			expect(slotOf(after, 'c2').properties).toEqual({});
		}
	},
	{ what: 'slot.set-video-properties sets the sound', name: 'slot.set-video-properties', payload: { slotId: 's1', sound: 'yes' }, seed: withDraft, check: (after) => expect(slotOf(after, 's1').properties).toMatchObject({ sound: 'yes' }) },
	{ what: 'slot.set-video-properties refuses another value', name: 'slot.set-video-properties', payload: { slotId: 's1', sound: 'loud' }, seed: withDraft, refusal: "Invalid sound value: loud. Must be 'yes' or 'no'" },
	{ what: 'slot.set-video-properties needs a media slot', name: 'slot.set-video-properties', payload: { slotId: 't1', sound: 'no' }, seed: withDraft, refusal: 'Slot t1 is not a media slot' },
	{ what: 'slot.set-video-properties without sound writes nothing', name: 'slot.set-video-properties', payload: { slotId: 's1' }, seed: withDraft, noWrite: true },
	{
		what: 'slot.set-audio-properties writes volume as text and flags as "1"/"0"',
		name: 'slot.set-audio-properties',
		payload: { slotId: 's1', volume: 0.5, autoplay: true, loop: false },
		seed: withDraft,
		check: (after) => expect(slotOf(after, 's1').properties).toMatchObject({ volume: '0.5', autoplay: '1', loop: '0' })
	},
	{ what: 'slot.set-audio-properties with nothing writes nothing', name: 'slot.set-audio-properties', payload: { slotId: 's1' }, seed: withDraft, noWrite: true },
	{ what: 'slot.setText turns an empty slot into text', name: 'slot.setText', payload: { slotId: 'e1', text: '<p>Hi</p>' }, seed: withDraft, check: (after) => expect(slotOf(after, 'e1')).toMatchObject({ type: 'text', text: '<p>Hi</p>' }) },
	{ what: 'slot.setText refuses a media slot', name: 'slot.setText', payload: { slotId: 's1', text: 'x' }, seed: withDraft, refusal: 'Slot s1 is not empty or text or gallery or headline' },
	{ what: 'slot.update-article needs an article', name: 'slot.update-article', payload: { slotId: 't1', headline: 'H' }, seed: withDraft, refusal: 'Slot t1 is not an article' },
	{
		what: 'slot.update-article writes the slot and the article media',
		name: 'slot.update-article',
		payload: { slotId: 'a', headline: '<b>Big</b> news', leadIn: 'L', text: '<p>Body</p>', wordCount: 1000, characterCount: 4000, json: { doc: 1 } },
		media: [image('artm', { type: 'article', content: { headline: 'Old' } })],
		seed: () => {
			const seed = withDraft();
			seed.contentDraft.blocks[1].slots[1] = slot('a', { type: 'article', primaryMediaId: 'artm', mediaIds: ['artm'], properties: { json: 'x', keep: 'y' } });
			return seed;
		},
		check: (after, _record, db) => {
			expect(slotOf(after, 'a')).toMatchObject({ text: '<p>Body</p>', caption: 'Big news', properties: { keep: 'y', headline: '<b>Big</b> news', wordCount: '1000', characterCount: '4000', readingTime: '5' } });
			expect((slotOf(after, 'a').properties as Record<string, unknown>).json).toBeUndefined();
			expect(db.memory.media.get('artm')!.content).toMatchObject({ headline: '<b>Big</b> news', json: { doc: 1 }, readingTime: '5' });
		}
	},
	{
		what: 'slot.paste-page puts a pasted text slot into an empty grid slot',
		name: 'slot.paste-page',
		payload: { slotId: 'target', slot: clip({ type: 'text', sorting: 3, text: '<p>Pasted</p>', mediaIds: [], slots: [] }) },
		seed: page,
		check: (after) => expect(slotOf(after, 'target')).toMatchObject({ id: 'target', name: 'content', type: 'text', level: 0, text: '<p>Pasted</p>' })
	},
	{
		what: 'slot.paste-page restores and attaches the pasted media',
		name: 'slot.paste-page',
		payload: { slotId: 'hero', slot: clip({ type: 'media', sorting: 0, primaryMediaId: 'pm1', mediaIds: ['pm1'], text: '', slots: [] }) },
		media: [image('pm1', { expiresAt: 5 })],
		seed: page,
		check: (after, _record, db) => {
			expect(slotOf(after, 'hero')).toMatchObject({ type: 'media', primaryMediaId: 'pm1' });
			expect(after.contentDraft.mediaIds).toEqual(['pm1']);
			expect(db.memory.media.get('pm1')!.expiresAt).toBeNull();
		}
	},
	{
		what: 'slot.paste-page gives a pasted list new child ids at level 1',
		name: 'slot.paste-page',
		payload: { slotId: 'target', childIds: ['fresh-01'], slot: clip({ type: 'list', properties: { listKind: 'link-list' }, slots: [{ id: 'item01', type: 'empty', name: 'item', level: 1, sorting: 0, mediaIds: [], slots: [], text: '', properties: { linkType: 'external', link: '' } }] }) },
		seed: page,
		check: (after) => expect(slotOf(after, 'target')).toMatchObject({ type: 'list', name: 'content', slots: [{ id: 'fresh-01', level: 1 }] })
	},
	{ what: 'slot.set-product of an unknown product', name: 'slot.set-product', payload: { slotId: 'e1', productId: 'p9' }, seed: withDraft, refusal: 'Product not found: p9' },
	{ what: 'slot.paste-page into a story', name: 'slot.paste-page', payload: { slotId: 's1', slot: clip({ type: 'text', text: 'x' }) }, seed: withDraft, refusal: 'Slots can only be pasted into pages' },
	{ what: 'slot.paste-page into a filled slot', name: 'slot.paste-page', payload: { slotId: 'target', slot: clip({ type: 'text', text: 'x' }) }, seed: () => { const seed = page(); seed.contentDraft.blocks[0].slots[0].text = 'old'; return seed; }, refusal: 'Select an empty slot to paste into' },
	{ what: 'slot.paste-page with a prototype key', name: 'slot.paste-page', payload: { slotId: 'target', slot: JSON.parse('{"id":"clip1","type":"text","text":"x","properties":{"__proto__":{"a":1}}}') }, seed: page, refusal: 'Invalid clipboard slot' },
	{ what: 'slot.paste-page of a gallery', name: 'slot.paste-page', payload: { slotId: 'target', slot: clip({ type: 'product', productId: 'p', text: '' }) }, seed: page, refusal: 'This slot type cannot be pasted into a page' },
	{ what: 'slot.paste-page of text into a hero section', name: 'slot.paste-page', payload: { slotId: 'hero', slot: clip({ type: 'text', text: 'x' }) }, seed: page, refusal: 'This block requires a media slot' },
	{ what: 'slot.paste-page of media owned by someone else', name: 'slot.paste-page', payload: { slotId: 'hero', slot: clip({ type: 'media', primaryMediaId: 'pm1', mediaIds: ['pm1'], text: '' }) }, media: [image('pm1', { uid: 'u2' })], seed: page, refusal: 'Pasted media must belong to this account' },
	{ what: 'slot.paste-page of media that is gone', name: 'slot.paste-page', payload: { slotId: 'hero', slot: clip({ type: 'media', primaryMediaId: 'pm1', mediaIds: ['pm1'], text: '' }) }, seed: page, refusal: 'Pasted media is no longer available' },
	{
		what: 'slot.paste-page refuses child ids already used in the draft',
		name: 'slot.paste-page',
		payload: { slotId: 'target', childIds: ['target'], slot: clip({ type: 'list', text: '', properties: { listKind: 'link-list' }, slots: [{ id: 'item01', type: 'empty', name: 'item', level: 1, sorting: 0, mediaIds: [], slots: [], text: '', properties: { linkType: 'external', link: '' } }] }) },
		seed: page,
		refusal: 'Invalid pasted item ids'
	}
];

describe('slot actions', () => {
	it.each(rows)('$what', (row) => runRow(row));
});

describe('releasing media after emptying a slot', () => {
	it('asks the repository to release each use when it can, and records its operations', async () => {
		const db = await seededDb(withDraft());
		const released: unknown[] = [];
		Object.assign(db.memory.media, {
			releaseIfUnreferenced: async (reference: unknown) => {
				released.push(reference);
				return [{ type: 'expire', targetType: 'media', targetId: (reference as { mediaId: string }).mediaId }];
			}
		});
		const record = await run(db, 'slot.empty', { slotId: 's1' });
		expect(released).toEqual([
			{ uid: 'u1', stackId: 'st1', objectId: 's1', mediaId: 'm1' },
			{ uid: 'u1', stackId: 'st1', objectId: 's1', mediaId: 'a1' }
		]);
		expect(record.reverseOps.filter((operation) => operation.type === 'restore').map((operation) => operation.targetId).sort()).toEqual(['a1', 'm1']);
	});

	it('falls back to detaching and ignores a missing relation', async () => {
		const db = await seededDb(withDraft());
		await db.memory.media.attach({ uid: 'u1', objectId: 's1', mediaId: 'm1' });
		await run(db, 'slot.empty', { slotId: 's1' });
		expect(db.memory.media.relations.size).toBe(0);
	});
});
