import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Slot } from '$lib/content/content-types';
import { pageListColumns, type PageListColumn } from '$lib/content/page-lists';
import { assetCache } from './asset-cache';
import { pageListEditor, type PageListEditorOptions, type PushedAction } from './page-list-editor';

function item(id: string, properties: Record<string, unknown> = {}, caption = ''): Slot {
	return { id, name: 'item', type: 'empty', sorting: 0, level: 1, primaryMediaId: null, mediaIds: [], caption, text: '', properties: { link: '', linkType: 'external', ...properties }, slots: [] } as Slot;
}

function tableList(columns: PageListColumn[], items: Slot[], extra: Record<string, unknown> = {}): Slot {
	return { id: 'list-1', type: 'list', properties: { listKind: 'table', listColumns: JSON.stringify(columns), titleColumnLabel: 'Title', ...extra }, slots: items } as unknown as Slot;
}

function setup(list: Slot, overrides: Partial<PageListEditorOptions> = {}) {
	const pushed: PushedAction[] = [];
	const errors: string[] = [];
	let selected: string | null = null;
	let uploading = false;
	const editor = pageListEditor({
		stackId: 'stack-1',
		uid: 'acc-1',
		getColumns: () => pageListColumns(list),
		getTitleColumnLabel: () => String(list.properties.titleColumnLabel ?? 'Title'),
		getKind: () => list.properties.listKind as never,
		getList: () => list,
		getSelected: () => list.slots.find((each) => each.id === selected) ?? null,
		isUploading: () => uploading,
		onSelectedId: (id) => (selected = id),
		onUploading: (busy) => (uploading = busy),
		push: (action) => pushed.push(action),
		notifyError: (message) => errors.push(message),
		newId: () => 'new-item-id-0000000000',
		randomChars: (count) => 'x'.repeat(count),
		...overrides
	});
	return { editor, pushed, errors, select: (id: string | null) => (selected = id), selected: () => selected };
}

const text = (id: string, label: string, width?: string): PageListColumn => ({ id, label, type: 'text', ...(width ? { width } : {}) });

describe('row edits', () => {
	const columns = [text('city', 'City'), { id: 'count', label: 'Count', type: 'number' as const }];
	const rows = () => [item('item-aaaaaa', { city: 'Oslo', count: 3 }, 'Hall'), item('item-bbbbbb', {}, 'Barn')];

	it('sends a change only when the checked value differs from the stored one', () => {
		const list = tableList(columns, rows());
		const { editor, pushed } = setup(list);
		const [hall] = list.slots;
		editor.setItem(hall, 'caption', '  Hall ');
		editor.setCell(hall, columns[0], 'Oslo');
		editor.setCell(hall, columns[1], '3');
		editor.setLink(hall, '  ');
		expect(pushed).toEqual([]);
		editor.setCell(hall, columns[1], '4.5');
		editor.setLink(hall, ' /about ');
		expect(pushed.map((action) => [action.name, action.payload])).toEqual([
			['page-list.set-cell', { stackId: 'stack-1', listSlotId: 'list-1', itemId: 'item-aaaaaa', columnId: 'count', value: 4.5 }],
			['page-list.patch-item', { stackId: 'stack-1', listSlotId: 'list-1', itemId: 'item-aaaaaa', changes: { linkType: 'internal', link: '/about' } }]
		]);
		expect(pushed[0].uid).toBe('acc-1');
	});

	it.each([
		['a protocol-relative link', (e: ReturnType<typeof setup>['editor'], row: Slot) => e.setLink(row, '//evil.example'), 'External links must be absolute HTTP(S) URLs'],
		['a number cell with text', (e: ReturnType<typeof setup>['editor'], row: Slot) => e.setCell(row, columns[1], 'lots'), 'Count must be a finite number'],
		['an unknown field', (e: ReturnType<typeof setup>['editor'], row: Slot) => e.setItem(row, 'link', 'x'), 'Invalid Page List item field']
	])('turns %s into an error toast and sends nothing', (_name, edit, message) => {
		const list = tableList(columns, rows());
		const { editor, pushed, errors } = setup(list);
		edit(editor, list.slots[0]);
		expect(pushed).toEqual([]);
		expect(errors).toEqual([message]);
	});

	it('reorders only the same set of ids in another order', () => {
		const list = tableList(columns, rows());
		const { editor, pushed } = setup(list);
		editor.reorderItems(['item-aaaaaa', 'item-bbbbbb']);
		editor.reorderItems(['item-bbbbbb']);
		editor.reorderItems(['item-bbbbbb', 'item-bbbbbb']);
		editor.reorderItems(['item-bbbbbb', 'item-cccccc']);
		editor.moveItem(0, -1);
		editor.moveItem(1, 1);
		expect(pushed).toEqual([]);
		editor.moveItem(0, 1);
		expect(pushed.map((action) => action.payload.itemIds)).toEqual([['item-bbbbbb', 'item-aaaaaa']]);
	});

	it('selects an added row, clears the selection on removal, and stops at 250 rows', () => {
		const list = tableList(columns, rows());
		const { editor, pushed, selected, errors } = setup(list);
		editor.addItem();
		expect(selected()).toBe('new-item-id-0000000000');
		editor.removeItem(list.slots[0]);
		expect(selected()).toBeNull();
		expect(pushed.map((action) => action.name)).toEqual(['page-list.add-item', 'page-list.remove-item']);
		const full = tableList(columns, Array.from({ length: 250 }, (_, index) => item(`item-${String(index).padStart(6, '0')}`)));
		const second = setup(full);
		second.editor.addItem();
		expect(second.pushed).toEqual([]);
		expect(second.errors).toEqual(['Page Lists support up to 250 items']);
		expect(errors).toEqual([]);
	});
});

describe('table structure', () => {
	it('adds columns up to five and no sixth', () => {
		const four = [text('a', 'A'), text('b', 'B'), text('c', 'Column 5'), text('d', 'D')];
		const { editor, pushed, errors } = setup(tableList(four, []));
		editor.addColumn('date');
		// "Column 5" is taken, so the new label moves on.
		expect(pushed[0].payload.columns).toEqual([...four, { id: 'column-xxxxxxxx', label: 'Column 6', type: 'date' }]);
		const five = setup(tableList([...four, text('e', 'E')], []));
		five.editor.addColumn('text');
		expect(five.pushed).toEqual([]);
		expect(five.errors).toEqual(['A Table requires between 1 and 5 columns']);
		expect(errors).toEqual([]);
	});

	it('asks before deleting a populated column only, and says so to the service', () => {
		const columns = [text('a', 'Filled'), text('b', 'Empty')];
		const confirm = vi.fn(() => false);
		const list = tableList(columns, [item('item-aaaaaa', { a: 'x', b: '' })]);
		const { editor, pushed } = setup(list, { confirm });
		editor.deleteColumn(1);
		expect(confirm).not.toHaveBeenCalled();
		expect(pushed.at(-1)?.payload).toMatchObject({ columns: [columns[0]], confirmDeletePopulated: false });
		editor.deleteColumn(0);
		expect(confirm).toHaveBeenCalledWith('Delete “\u2068Filled\u2069” and all of its values?');
		expect(pushed).toHaveLength(1);
		confirm.mockReturnValue(true);
		editor.deleteColumn(0);
		expect(pushed.at(-1)?.payload).toMatchObject({ columns: [columns[1]], confirmDeletePopulated: true });
	});

	it('refuses widths over 100 % in total, title column included, and sends only changes', () => {
		const columns = [text('a', 'A', '40%'), text('b', 'B')];
		const list = tableList(columns, [], { titleColumnWidth: '30%' });
		const { editor, pushed } = setup(list);
		expect(editor.setColumnWidth(columns[1], '31%')).toBe('Column percentages cannot total more than 100%');
		expect(editor.setColumnWidth(null, '61%')).toBe('Column percentages cannot total more than 100%');
		expect(editor.setColumnWidth(columns[1], 'wide')).toBe('Use a width like 25% or 180px');
		expect(editor.setColumnWidth(columns[0], ' 40% ')).toBeNull();
		expect(pushed).toEqual([]);
		expect(editor.setColumnWidth(columns[1], '30%')).toBeNull();
		expect(editor.setColumnWidth(null, '')).toBeNull();
		expect(editor.setColumnWidth(columns[0], '')).toBeNull();
		expect(pushed.map((action) => action.payload)).toEqual([
			expect.objectContaining({ columns: [columns[0], { ...columns[1], width: '30%' }] }),
			expect.objectContaining({ columns, titleColumnWidth: '' }),
			expect.objectContaining({ columns: [text('a', 'A'), columns[1]] })
		]);
	});

	it('renames and reorders only when something changes', () => {
		const columns = [text('a', 'A'), text('b', 'B')];
		const { editor, pushed, errors } = setup(tableList(columns, []));
		editor.renameColumn(0, ' A ');
		editor.renameTitleColumn('Title');
		editor.reorderColumns(columns);
		expect(pushed).toEqual([]);
		editor.renameTitleColumn('B');
		expect(errors).toEqual(['Table column labels must be unique']);
		editor.renameTitleColumn(' Venue ');
		editor.reorderColumns([columns[1], columns[0]]);
		expect(pushed.map((action) => action.payload)).toEqual([
			expect.objectContaining({ titleColumnLabel: 'Venue' }),
			expect.objectContaining({ columns: [columns[1], columns[0]] })
		]);
	});
});

describe('logos', () => {
	beforeEach(() => assetCache.reset());

	const logoList = () => ({ id: 'list-1', type: 'list', properties: { listKind: 'logo-list' }, slots: [item('item-aaaaaa', { assetId: '' })] }) as unknown as Slot;

	it.each([
		['a JPEG', new File(['x'], 'logo.jpg'), 'Logo Lists accept PNG or SVG assets'],
		['a PNG over 1 MiB', new File([new Uint8Array(1_048_577)], 'logo.png'), 'PNG logos may not exceed 1 MB']
	])('refuses %s before uploading', async (_name, file, message) => {
		const uploadLogo = vi.fn();
		const { editor, pushed, errors, select } = setup(logoList(), { uploadLogo });
		select('item-aaaaaa');
		await editor.uploadLogo([file]);
		expect(uploadLogo).not.toHaveBeenCalled();
		expect(pushed).toEqual([]);
		expect(errors).toEqual([message]);
	});

	it('uploads a PNG of exactly 1 MiB, caches the asset and sets it on the row', async () => {
		const uploadLogo = vi.fn(async () => ({ id: 'asset-1', url: 'https://cdn.example/a.png' }));
		const { editor, pushed, select } = setup(logoList(), { uploadLogo });
		select('item-aaaaaa');
		await editor.uploadLogo([new File([new Uint8Array(1_048_576)], 'Logo.PNG')]);
		expect(uploadLogo).toHaveBeenCalledWith(expect.any(File), { name: 'page-list.item-aaaaaa.xxxxxxxx', type: 'logo' });
		expect(assetCache.asset('acc-1', 'asset-1')).toEqual({ id: 'asset-1', url: 'https://cdn.example/a.png' });
		expect(pushed.map((action) => [action.name, action.payload.assetId])).toEqual([['page-list.set-asset', 'asset-1']]);
	});

	it('reports a failed upload with its own text and frees the busy flag', async () => {
		const { editor, pushed, errors, select } = setup(logoList(), { uploadLogo: async () => Promise.reject(new Error('413')) });
		select('item-aaaaaa');
		await editor.uploadLogo([new File(['<svg/>'], 'a.svg')]);
		expect(errors).toEqual(['Could not upload the logo']);
		expect(pushed).toEqual([]);
	});

	it('sends one size for width and height when either differs', () => {
		const list = logoList();
		list.slots[0].properties = { ...list.slots[0].properties, widthPercent: 50, heightPercent: 60 };
		const { editor, pushed } = setup(list);
		editor.setLogoSize(list.slots[0], '50');
		list.slots[0].properties.heightPercent = 50;
		editor.setLogoSize(list.slots[0], 50);
		expect(pushed.map((action) => action.payload.changes)).toEqual([{ widthPercent: 50, heightPercent: 50 }]);
	});
});

describe('import', () => {
	it('replaces the rows with the file and reports what is wrong with a bad one', async () => {
		const columns = [text('city', 'City')];
		const list = tableList(columns, []);
		const names: Array<string | null> = [];
		const { editor, pushed, errors } = setup(list, { onImportFile: (name) => names.push(name) });
		await editor.importFile([new File(['\ufeffTitle,link,link-type,City\r\nHall,/hall,,Oslo\r\n'], 'table.csv')]);
		expect(pushed.map((action) => action.payload)).toEqual([
			{
				stackId: 'stack-1',
				listSlotId: 'list-1',
				rows: [{ caption: 'Hall', link: '/hall', linkType: 'internal', values: { city: 'Oslo' } }],
				expectedColumnIds: ['city'],
				slotIds: ['new-item-id-0000000000']
			}
		]);
		await editor.importFile([new File(['Title,Title\n'], 'bad.csv')]);
		expect(errors).toEqual(['Duplicate CSV header']);
		expect(names).toEqual(['table.csv', null, 'bad.csv', null]);
	});

	it('loads the logos a file names before replacing a logo list, so the page can check them', async () => {
		const list = { id: 'list-1', type: 'list', properties: { listKind: 'logo-list' }, slots: [] } as unknown as Slot;
		const load = vi.spyOn(assetCache, 'loadAssets').mockResolvedValue({});
		const { editor, pushed } = setup(list);
		await editor.importFile([new File(['title,asset-id,width-percent,height-percent\nAcme,asset-7,50,\nPlain,,,\n'], 'logos.csv')]);
		expect(load).toHaveBeenCalledWith('acc-1', ['asset-7']);
		expect(pushed[0].payload.rows).toEqual([
			{ caption: 'Acme', link: '', linkType: 'external', values: {}, assetId: 'asset-7', widthPercent: 50, heightPercent: 100 },
			{ caption: 'Plain', link: '', linkType: 'external', values: {}, assetId: null, widthPercent: 100, heightPercent: 100 }
		]);
		load.mockRestore();
	});
});
