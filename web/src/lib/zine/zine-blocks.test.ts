import { describe, expect, it } from 'vitest';
import type { Block, Slot } from '../content/content-types';
import { pageLayout, printZinePageLayouts } from './page-layouts';
import { zineFromDraft, zineIntoDraft, zineToBlocks } from './zine-blocks';
import { zineSettingsText, type ZineDocument, type ZinePage } from './zine-document';
import { frozen, photo, text, zine } from './zine-fixtures.test-support';

/** A page of the layout filled with photos "<id>-a", "<id>-b", ... and texts, some with own frames. */
function filledPage(id: string, layoutId: ZinePage['layout']): ZinePage {
	const layout = pageLayout(layoutId);
	const page: ZinePage = {
		id,
		layout: layoutId,
		slots: Array.from({ length: layout.photos }, (_, index) =>
			index === 1 ? null : photo(`${id}-${index}`, { fit: index % 2 ? 'contain' : 'cover', x: 0, y: 1, ...(index === 0 ? { frame: { x: 0.1, y: 0.1, w: 0.5, h: 0.4 } } : {}) })
		)
	};
	if (layout.texts > 0)
		page.texts = Array.from({ length: layout.texts }, (_, index) =>
			text(`Line <${index}> & "more"\r\nnext`, { size: 9 + index, align: 'center', verticalAlign: 'bottom', lineHeight: 2, ...(index === 0 ? { frame: { x: 0, y: 0.5, w: 1, h: 0.5 } } : {}) })
		);
	return page;
}

function storedDraft(document: ZineDocument) {
	return { blocks: zineToBlocks(document), mediaIds: [] };
}

const roundTrip = (document: ZineDocument) =>
	zineFromDraft(frozen(storedDraft(document)), { printSettings: zineSettingsText(document) });

describe('zine blocks', () => {
	it.each(printZinePageLayouts.map((layout) => layout.id))('keep a %s page through blocks and back', (layoutId) => {
		const document = zine(8, { margin: 4, pageNumbers: true });
		document.pages[2] = filledPage('p2', layoutId);
		expect(roundTrip(frozen(document))).toEqual(document);
	});

	it('keep merges, explicit positions and the published copy apart', () => {
		const document = zine(12, { paper: 'letter' });
		document.pages[3].slots = [null];
		document.pages[4] = { id: 'p4', layout: 'blank', slots: [] };
		document.merges = { '3': photo('wide', { frame: { x: 0, y: 0.25, w: 1, h: 0.5 }, fit: 'contain' }), '7': null };
		document.pages[7].slots = [null];
		document.pages[8].slots = [null];
		document.pages[5] = { id: 'p5', layout: 'quad', slots: [photo('q1'), photo('q2')], slotPositions: [3, 1] };
		document.pages[6] = { id: 'p6', layout: 'cover', slots: [], texts: [text('Only credit')], textPositions: [2] };
		expect(roundTrip(document)).toEqual(document);

		const blocks = zineToBlocks(document);
		expect(blocks[3].properties).toMatchObject({ printLayout: 'single', printSpreadWith: 'p4' });
		expect(blocks[3].slots.map((slot) => slot.id)).toEqual(['p3_spread_0']);
		expect(blocks[4].properties).toMatchObject({ printSpreadFrom: 'p3' });
		expect(blocks[4].slots).toEqual([]);
		expect(blocks[5].slots.map((slot) => [slot.id, slot.sorting])).toEqual([['p5_frame_3', 0], ['p5_frame_1', 1]]);
		expect(blocks[5].composition.slots).toEqual([
			{ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 0 },
			{ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 0 }
		]);

		const draft = storedDraft(document);
		expect(zineFromDraft(draft, { printSettings: zineSettingsText(document), publishedPrintSettings: zineSettingsText(zine(8, { paper: 'a3' })) }, 'published')!.paper).toBe('a3');
	});

	it('store texts with & < > written as references and decode the five references once', () => {
		const document = zine(8);
		document.pages[2] = { id: 'p2', layout: 'note', slots: [], texts: [text('a < b & "c" &quot;')] };
		const stored = zineToBlocks(document)[2].slots[0];
		expect(stored.text).toBe('a &lt; b &amp; "c" &amp;quot;');
		expect(roundTrip(document)!.pages[2].texts![0].text).toBe('a < b & "c" &quot;');
		stored.text = '&#39;x&#39; &quot;y&quot; &amp;lt;';
		const draft = storedDraft(document);
		draft.blocks[2].slots[0] = stored;
		expect(zineFromDraft(draft, {})!.pages[2].texts![0].text).toBe(`'x' "y" &lt;`);
	});

	it('keep other properties and fields of the blocks they replace', () => {
		const document = zine(4);
		const previous = zineToBlocks(document).map((block) => ({ ...block, backgroundColor: '#fff', properties: { ...block.properties, note: 'kept', printSpreadFrom: 'stale' } }));
		const draft = zineIntoDraft({ blocks: previous, mediaIds: ['m0'], title: 'T' }, document);
		expect(draft.title).toBe('T');
		expect(draft.blocks[1]).toMatchObject({ backgroundColor: '#fff', properties: { note: 'kept', printLayout: 'single' } });
		expect(draft.blocks[1].properties).not.toHaveProperty('printSpreadFrom');
	});

	it('read defaults for a text without alignment or line height, by layout', () => {
		const document = zine(8);
		document.pages[2] = { id: 'p2', layout: 'minimal', slots: [], texts: [{ text: 'x', font: 'Inter', size: 10, align: 'center' }] };
		document.pages[3] = { id: 'p3', layout: 'note', slots: [], texts: [{ text: 'y', font: 'Inter', size: 10, align: 'left' }] };
		const read = roundTrip(document)!;
		expect(read.pages[2].texts![0]).toMatchObject({ verticalAlign: 'center', lineHeight: 1.35 });
		expect(read.pages[3].texts![0]).toMatchObject({ verticalAlign: 'top', lineHeight: 1.35 });
	});

	const mediaSlot = (mediaIds: string[], fields: Partial<Slot> = {}): Slot =>
		({ id: 's', type: 'media', sorting: 0, level: 0, primaryMediaId: mediaIds[0] ?? null, mediaIds, text: '', properties: {}, slots: [], ...fields }) as Slot;
	const withBlock = (change: (blocks: Block[]) => void) => {
		const blocks = zineToBlocks(zine(8));
		change(blocks);
		return { blocks, mediaIds: [] };
	};

	it.each<[string, () => { blocks: Block[] }, string]>([
		['another block type', () => withBlock((blocks) => (blocks[1].type = 'grid')), 'Print zines can contain only print-page blocks'],
		['an unknown layout', () => withBlock((blocks) => (blocks[1].properties.printLayout = 'poster')), 'Unknown print page layout'],
		['a page in two spreads', () => withBlock((blocks) => Object.assign(blocks[3].properties, { printSpreadWith: 'p4', printSpreadFrom: 'p2' })), 'A page cannot belong to two spreads'],
		['a left page whose partner does not name it', () => withBlock((blocks) => ((blocks[3].properties.printSpreadWith = 'p4'), (blocks[3].slots = [mediaSlot(['x'])]))), 'Invalid merged print spread'],
		['a right page after another page', () => withBlock((blocks) => ((blocks[4].properties.printSpreadFrom = 'p3'), (blocks[4].slots = []))), 'Invalid merged print spread'],
		['a photo frame holding a text', () => withBlock((blocks) => (blocks[1].slots = [mediaSlot(['m1'], { text: 'x' })])), 'Print frames must be empty or photo slots'],
		['an empty frame with media', () => withBlock((blocks) => (blocks[1].slots = [mediaSlot(['m1'], { type: 'empty' })])), 'Empty print frames cannot contain media'],
		['a photo frame with two media', () => withBlock((blocks) => (blocks[1].slots = [mediaSlot(['m1', 'm9'])])), 'Print frames must reference exactly one photo'],
		['a text with a photo', () => withBlock((blocks) => (blocks[1].slots = [mediaSlot(['m1'], { type: 'text' })])), 'Print text cannot contain photos']
	])('refuse %s', (_what, make, message) => {
		expect(() => zineFromDraft(make(), {})).toThrow(message);
	});

	it('read nothing from a draft without print pages', () => {
		expect(zineFromDraft({ blocks: [] }, {})).toBeNull();
	});
});
