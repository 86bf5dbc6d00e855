import { describe, expect, it } from 'vitest';
import type { Slot, Stack } from '../content-types';
import { PageListAction } from './page-list-actions';
import { block, image, run, runRow, seededDb, slot, stack, storedStack, type CatalogueRow } from './catalogue-fixtures.test-support';

const item = (id: string, properties: Record<string, unknown> = {}, fields: Partial<Slot> = {}) =>
	slot(id, { name: 'item', level: 1, caption: id, properties: { linkType: 'external', link: '', ...properties } as never, ...fields });
const columns = JSON.stringify([{ id: 'price', label: 'Price', type: 'number' }, { id: 'when', label: 'When', type: 'date' }]);

function page(list: Slot): Stack {
	return stack([block('pb', [list], { type: 'grid' }), block('pb2', [slot('free')], { type: 'grid' })], { type: 'page', layout: 'page' });
}
const table = () => page(slot('tl', { type: 'list', properties: { listKind: 'table', listColumns: columns, titleColumnLabel: 'Title' }, slots: [item('row-01', { price: 3, when: '' }), item('row-02', { price: '', when: '2024-01-02' })] }));
const links = () => page(slot('ll', { type: 'list', properties: { listKind: 'link-list' }, slots: [item('link-01', {}, { type: 'media', primaryMediaId: 'm1', mediaIds: ['m1'] }), item('link-02')] }));
const logos = () => page(slot('gl', { type: 'list', properties: { listKind: 'logo-list' }, slots: [item('logo-01', { assetId: 'a1', widthPercent: 100, heightPercent: 100 })] }));
const events = () => page(slot('el', { type: 'list', properties: { listKind: 'event-list', listTitle: 'Events' }, slots: [item('event-01', { date: '2024-05-01' })] }));
const listOf = (after: Stack) => after.contentDraft.blocks[0].slots[0];
const media = [image('m1'), image('m2', { expiresAt: 9 }), image('v1', { type: 'video' }), image('o1', { uid: 'u2' })];

const rows: CatalogueRow[] = [
	{
		what: 'create turns an empty slot into a table with one item',
		name: 'page-list.create',
		payload: { listSlotId: 'free', kind: 'table', itemId: 'first-item' },
		seed: table,
		check: (after) => {
			const list = after.contentDraft.blocks[1].slots[0];
			expect(list).toMatchObject({ type: 'list', text: '', caption: '', properties: { listKind: 'table', titleColumnLabel: 'Title', listColumns: '[{"id":"value","label":"Value","type":"text"}]' } });
			expect(list.slots).toMatchObject([{ id: 'first-item', name: 'item', type: 'empty', level: 1, properties: { linkType: 'external', link: '', value: '' } }]);
		}
	},
	{ what: 'create refuses a slot with content', name: 'page-list.create', payload: { listSlotId: 'tl', kind: 'table' }, seed: table, refusal: 'Only an empty slot can become a Page List' },
	{ what: 'create refuses an unknown kind', name: 'page-list.create', payload: { listSlotId: 'free', kind: 'grid' }, seed: table, refusal: 'Invalid Page List kind' },
	{ what: 'other actions need a top-level list', name: 'page-list.add-item', payload: { listSlotId: 'free' }, seed: table, refusal: 'Slot is not a top-level Page List' },
	{ what: 'add-item appends an item with the given id', name: 'page-list.add-item', payload: { listSlotId: 'tl', itemId: 'row-03' }, seed: table, check: (after) => expect(listOf(after).slots.map((each) => each.id)).toEqual(['row-01', 'row-02', 'row-03']) },
	{ what: 'add-item refuses a used id', name: 'page-list.add-item', payload: { listSlotId: 'tl', itemId: 'row-01' }, seed: table, refusal: 'Page List item id already exists' },
	{ what: 'add-item refuses a short id', name: 'page-list.add-item', payload: { listSlotId: 'tl', itemId: 'r1' }, seed: table, refusal: 'Invalid Page List item ids' },
	{
		what: 'add-item refuses the 251st item',
		name: 'page-list.add-item',
		payload: { listSlotId: 'll', itemId: 'one-more' },
		seed: () => page(slot('ll', { type: 'list', properties: { listKind: 'link-list' }, slots: Array.from({ length: 250 }, (_, index) => item(`item-${String(index).padStart(3, '0')}`)) })),
		refusal: 'Page Lists support up to 250 items'
	},
	{
		what: 'set-structure removes a populated column with confirmation and stores the title width',
		name: 'page-list.set-structure',
		payload: { listSlotId: 'tl', columns: [{ id: 'when', label: 'When', type: 'date', width: '20 %' }], titleColumnWidth: '30%', titleColumnLabel: 'Name', confirmDeletePopulated: true },
		seed: table,
		check: (after) => {
			const list = listOf(after);
			expect(list.properties).toMatchObject({ listColumns: '[{"id":"when","label":"When","type":"date","width":"20%"}]', titleColumnLabel: 'Name', titleColumnWidth: '30%' });
			expect(list.slots[0].properties.price).toBeUndefined();
		}
	},
	{ what: 'set-structure needs confirmation to delete a populated column', name: 'page-list.set-structure', payload: { listSlotId: 'tl', columns: [{ id: 'when', label: 'When', type: 'date' }] }, seed: table, refusal: 'Deleting a populated column requires confirmation' },
	{ what: 'set-structure keeps column types', name: 'page-list.set-structure', payload: { listSlotId: 'tl', columns: [{ id: 'price', label: 'Price', type: 'text' }, { id: 'when', label: 'When', type: 'date' }] }, seed: table, refusal: 'Existing column types cannot be changed' },
	{ what: 'set-structure of a link list', name: 'page-list.set-structure', payload: { listSlotId: 'll', columns: [] }, seed: links, refusal: 'Only Tables have configurable columns' },
	{ what: 'set-structure of an events list sets its title', name: 'page-list.set-structure', payload: { listSlotId: 'el', listTitle: 'Shows' }, seed: events, check: (after) => expect(listOf(after).properties.listTitle).toBe('Shows') },
	{
		what: 'patch-item with a new link type drops a link that no longer fits',
		name: 'page-list.patch-item',
		payload: { listSlotId: 'll', itemId: 'link-02', changes: { linkType: 'internal', caption: ' Home ' } },
		seed: () => {
			const seed = links();
			seed.contentDraft.blocks[0].slots[0].slots[1].properties.link = 'https://example.com';
			return seed;
		},
		check: (after) => expect(listOf(after).slots[1]).toMatchObject({ caption: 'Home', properties: { linkType: 'internal', link: '' } })
	},
	{ what: 'patch-item refuses an unknown field', name: 'page-list.patch-item', payload: { listSlotId: 'll', itemId: 'link-02', changes: { text: 'x' } }, seed: links, refusal: 'Invalid Page List item field' },
	{ what: 'patch-item refuses empty changes', name: 'page-list.patch-item', payload: { listSlotId: 'll', itemId: 'link-02', changes: {} }, seed: links, refusal: 'Invalid Page List item changes' },
	{ what: 'patch-item refuses sizes outside logo lists', name: 'page-list.patch-item', payload: { listSlotId: 'll', itemId: 'link-02', changes: { widthPercent: 50 } }, seed: links, refusal: 'Logo size is only available on Logo Lists' },
	{ what: 'patch-item refuses a protocol-relative internal link', name: 'page-list.patch-item', payload: { listSlotId: 'll', itemId: 'link-02', changes: { linkType: 'internal', link: '//evil.example' } }, seed: links, refusal: 'Internal links must be root-relative page paths' },
	{ what: 'patch-item of a missing item', name: 'page-list.patch-item', payload: { listSlotId: 'll', itemId: 'nope-00', changes: { caption: 'x' } }, seed: links, refusal: 'Page List item not found' },
	{ what: 'set-cell writes a validated cell', name: 'page-list.set-cell', payload: { listSlotId: 'tl', itemId: 'row-02', columnId: 'when', value: '2024-02-29' }, seed: table, check: (after) => expect(listOf(after).slots[1].properties.when).toBe('2024-02-29') },
	{ what: 'set-cell refuses 2023-02-29', name: 'page-list.set-cell', payload: { listSlotId: 'tl', itemId: 'row-02', columnId: 'when', value: '2023-02-29' }, seed: table, refusal: 'When must use YYYY-MM-DD' },
	{ what: 'set-cell of a link list', name: 'page-list.set-cell', payload: { listSlotId: 'll', itemId: 'link-02', columnId: 'x', value: '' }, seed: links, refusal: 'A link-list has no cells' },
	{ what: 'set-cell of an unknown column', name: 'page-list.set-cell', payload: { listSlotId: 'tl', itemId: 'row-02', columnId: 'x', value: '' }, seed: table, refusal: 'Table column not found' },
	{ what: 'reorder-items with exactly the ids', name: 'page-list.reorder-items', payload: { listSlotId: 'tl', itemIds: ['row-02', 'row-01'] }, seed: table, check: (after) => expect(listOf(after).slots.map((each) => [each.id, each.sorting])).toEqual([['row-02', 0], ['row-01', 1]]) },
	{ what: 'reorder-items with a repeat', name: 'page-list.reorder-items', payload: { listSlotId: 'tl', itemIds: ['row-02', 'row-02'] }, seed: table, refusal: 'Invalid item order' },
	{
		what: 'set-media restores, attaches and releases',
		name: 'page-list.set-media',
		payload: { listSlotId: 'll', itemId: 'link-01', mediaId: 'm2' },
		media,
		seed: links,
		check: (after, _record, db) => {
			expect(listOf(after).slots[0]).toMatchObject({ type: 'media', primaryMediaId: 'm2', mediaIds: ['m2'] });
			expect(after.contentDraft.mediaIds).toEqual(['m2']);
			expect(db.memory.media.get('m2')!.expiresAt).toBeNull();
		}
	},
	{ what: 'set-media with the current media changes nothing', name: 'page-list.set-media', payload: { listSlotId: 'll', itemId: 'link-01', mediaId: 'm1' }, media, seed: links, noWrite: true },
	{ what: 'set-media refuses a video', name: 'page-list.set-media', payload: { listSlotId: 'll', itemId: 'link-01', mediaId: 'v1' }, media, seed: links, refusal: 'Media v1 is not an owned image' },
	{ what: 'set-media refuses another owner', name: 'page-list.set-media', payload: { listSlotId: 'll', itemId: 'link-01', mediaId: 'o1' }, media, seed: links, refusal: 'Media o1 is not an owned image' },
	{ what: 'set-media on a table', name: 'page-list.set-media', payload: { listSlotId: 'tl', itemId: 'row-01', mediaId: 'm1' }, media, seed: table, refusal: 'Only Link Lists and Events support Media images' },
	{ what: 'set-asset on a link list', name: 'page-list.set-asset', payload: { listSlotId: 'll', itemId: 'link-01', assetId: 'a2' }, seed: links, refusal: 'Only Logo Lists support Assets' },
	{ what: 'set-asset refuses a logo of another account', name: 'page-list.set-asset', payload: { listSlotId: 'gl', itemId: 'logo-01', assetId: 'a9' }, seed: logos, refusal: 'Asset a9 is not an owned logo' },
	{ what: 'remove-item removes it and re-sorts', name: 'page-list.remove-item', payload: { listSlotId: 'tl', itemId: 'row-01' }, seed: table, check: (after) => expect(listOf(after).slots.map((each) => [each.id, each.sorting])).toEqual([['row-02', 0]]) },
	{
		what: 'replace-items builds new items with the given ids',
		name: 'page-list.replace-items',
		payload: { listSlotId: 'tl', expectedColumnIds: ['price', 'when'], slotIds: ['new-001', 'new-002'], rows: [{ caption: 'A', values: { price: '4' } }, { caption: 'B', link: 'https://x.example', values: { when: '2024-02-29' } }] },
		seed: table,
		check: (after) => expect(listOf(after).slots).toMatchObject([
			{ id: 'new-001', caption: 'A', sorting: 0, properties: { price: 4, when: '' } },
			{ id: 'new-002', caption: 'B', sorting: 1, properties: { link: 'https://x.example', when: '2024-02-29' } }
		])
	},
	{ what: 'replace-items with 251 rows is refused before any write', name: 'page-list.replace-items', payload: { listSlotId: 'tl', expectedColumnIds: ['price', 'when'], rows: Array.from({ length: 251 }, () => ({ values: {} })) }, seed: table, refusal: 'Page Lists support up to 250 items' },
	{ what: 'replace-items when the columns changed', name: 'page-list.replace-items', payload: { listSlotId: 'tl', expectedColumnIds: ['price'], rows: [] }, seed: table, refusal: 'Table columns changed while the CSV was being reviewed' },
	{ what: 'replace-items with a row that is not an object', name: 'page-list.replace-items', payload: { listSlotId: 'tl', expectedColumnIds: ['price', 'when'], rows: [{ values: {} }, 'x'] }, seed: table, refusal: 'Invalid Page List replacement row 2' },
	{ what: 'replace-items with rows that are not a list', name: 'page-list.replace-items', payload: { listSlotId: 'tl', expectedColumnIds: ['price', 'when'], rows: 'x' }, seed: table, refusal: 'Invalid Page List replacement rows' },
	{ what: 'replace-items with values that are not an object', name: 'page-list.replace-items', payload: { listSlotId: 'tl', expectedColumnIds: ['price', 'when'], rows: [{ values: [] }] }, seed: table, refusal: 'Invalid Page List values at row 1' },
	{ what: 'a missing list slot names the searched id', name: 'page-list.set-structure', payload: { listSlotId: 'zz' }, seed: table, refusal: 'Slot not found in stack zz' }
];

describe('page-list actions', () => {
	it.each(rows)('$what', (row) => runRow(row));

	it('refuses a name it does not serve', async () => {
		const db = await seededDb(table());
		const action = new PageListAction('page-list.bogus', { stackId: 'st1', listSlotId: 'tl' }, 'u1');
		action.objectId = 'st1';
		await expect(action.handle(db)).rejects.toThrow('Unsupported Page List action: page-list.bogus');
	});

	it('attaches and releases logo assets around the write', async () => {
		const db = await seededDb(logos());
		db.assets.ownedLogos.set('a2', 'u1');
		db.assets.relations.add('logo-01:a1');
		await run(db, 'page-list.set-asset', { listSlotId: 'gl', itemId: 'logo-01', assetId: 'a2' });
		expect([...db.assets.relations]).toEqual(['logo-01:a2']);
		expect(listOf(await storedStack(db)).slots[0].properties.assetId).toBe('a2');
	});

	it('releases the removed item’s media relation', async () => {
		const db = await seededDb(links(), media);
		await db.memory.media.attach({ uid: 'u1', objectId: 'link-01', mediaId: 'm1' });
		await run(db, 'page-list.remove-item', { listSlotId: 'll', itemId: 'link-01' });
		expect(db.memory.media.relations.size).toBe(0);
	});
});
