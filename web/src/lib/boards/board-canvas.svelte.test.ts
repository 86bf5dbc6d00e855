// The board canvas model's commands: what a press, a marquee, a drag, the wheel, a key
// or a tool bar button does to the selection, the camera and the requests the page
// hears. Where a command asks for a change of the board, the request is run through
// the real board actions (their payload schemas and classes, on a memory database as
// the service runs them) and the stored board is checked.
import { flushSync } from 'svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { processAction } from '$lib/content/action';
import { createMemoryDb } from '$lib/content/memory-db';
import { registerBoardActions, type BoardActionName, type BoardActionPayload } from './board-actions';
import { savedCameraPrefix, type Camera } from './board-camera';
import type { BoardContextMenuRequest, PublishedMode } from './board-canvas-types';
import { BoardCanvasModel, type BoardCanvasInputs } from './board-canvas.svelte';
import type { BoardDropTarget } from './board-drop-target';
import { canvasExtent, type BoardContent, type NodePosition, type PlacedNode } from './board-document';
import { installBoardRepository, MapBoardRepository, type BoardRecord } from './board-repository';
import type { TileMedia } from './media-item';

const uid = 'acc';
const mediaIds = ['m1', 'm2', 'm3'];
const wire = <T>(value: T): T => JSON.parse(JSON.stringify(value));

const boards = new Map<string, BoardRecord>();
const db = createMemoryDb('api');
installBoardRepository(db, new MapBoardRepository(() => boards));
for (const id of mediaIds) db.media.records.set(id, { id, uid });
registerBoardActions();

/** Runs one board action as the service does; the stored board is then in `boards`. */
async function send<N extends BoardActionName>(name: N, payload: BoardActionPayload<N>, boardId = 'b') {
	await processAction(db, { name, uid, objectType: 'board', objectId: boardId, payload: wire({ boardId, ...payload }) });
}

const start: BoardContent = {
	version: 1,
	items: {
		m1: { kind: 'media', id: 'm1', x: 0, y: 0 },
		m2: { kind: 'media', id: 'm2', x: 170, y: 0 },
		n: { kind: 'note', id: 'n', x: 0, y: 150, text: 'old' },
		h: { kind: 'headline', id: 'h', x: 200, y: 150, text: 'Title' },
		t: { kind: 'board', id: 't', boardId: 'other', x: 400, y: 0 }
	}
};
const media: Record<string, TileMedia> = Object.fromEntries(mediaIds.map((id) => [id, { id, filename: `${id}.jpg` } as TileMedia]));

// The viewport sits at (100, 50) on the screen, 800 × 600: at the start camera the
// world's origin is at the view's centre, screen (500, 350).
const viewport = { left: 100, top: 50, right: 900, bottom: 650 };
const centre = { clientX: 500, clientY: 350 };

interface Setup {
	content?: BoardContent;
	publishedIds?: string[];
	publishedMode?: PublishedMode;
	copies?: boolean;
	contextMenu?: boolean;
}

/** A canvas over board "b" whose requests run through the real actions and come back as the next document. */
function canvasOver(setup: Setup = {}) {
	const content = wire(setup.content ?? start);
	boards.set('b', { id: 'b', uid, name: 'b', type: 'planning', version: 1, archivedAt: null, content: wire(content) } as BoardRecord);
	const sent: Promise<void>[] = [];
	const reload = (work: Promise<void>) => {
		sent.push(
			work.then(() => {
				inputs.content = wire(boards.get(inputs.boardId)!.content);
			})
		);
	};
	const heard = {
		selections: [] as string[][],
		menus: [] as BoardContextMenuRequest[],
		toBoard: [] as [string, string[]][],
		toUnsorted: [] as [string[], number][],
		overUnsorted: [] as (number | null)[],
		copies: [] as NodePosition[][],
		moves: [] as NodePosition[][]
	};
	const inputs: BoardCanvasInputs = $state({
		boardId: 'b',
		content,
		media,
		mediaSettled: true,
		publishedIds: setup.publishedIds ?? [],
		publishedMode: setup.publishedMode ?? 'on',
		onmove: (positions) => (heard.moves.push(positions), reload(send('board.move-items', { positions }))),
		onsetcontent: (next) => reload(send('board.set-content', { content: next })),
		onremove: (ids) => reload(send('board.remove-items', { ids })),
		onaddnode: (kind, x, y) => {
			if (kind === 'headline' || kind === 'note') reload(send('board.add-items', { items: [{ id: `new-${kind}`, kind, text: '', x, y }] }));
		},
		ondroptoboard: (target, ids) => void heard.toBoard.push([target, ids]),
		ondroptounsorted: (ids, y) => void heard.toUnsorted.push([ids, y]),
		ondragoverunsorted: (y) => void heard.overUnsorted.push(y),
		oncopyitems: setup.copies === false ? undefined : (positions) => (heard.copies.push(positions), positions.map((position) => `copy-${position.id}`)),
		onselectionchange: (ids) => void heard.selections.push(ids),
		oncontextmenu: setup.contextMenu === false ? undefined : (request) => void heard.menus.push(request)
	});
	let zoom = $state(1);
	let paint: () => void = () => undefined;
	const frames: FrameRequestCallback[] = [];
	let now = 0;
	const canvas = new BoardCanvasModel(inputs, {
		zoom: { get: () => zoom, set: (value) => (zoom = value) },
		viewportRect: () => viewport,
		frames: { request: (callback) => frames.push(callback), cancel: () => undefined, now: () => now },
		afterNextPaint: () => new Promise<void>((resolve) => (paint = resolve))
	});
	canvas.viewWidth = 800;
	canvas.viewHeight = 600;
	return {
		canvas,
		inputs,
		heard,
		/** Lets the page paint the frame a drop showed in (a move waits for it). */
		paint: () => paint(),
		/** Runs the animation frames asked for so far, `ms` after the last ones. */
		runFrames(ms: number) {
			now += ms;
			for (const frame of frames.splice(0)) frame(now);
		},
		/** Waits for every request sent to be stored and back as the canvas's document. */
		settled: async () => {
			while (sent.length > 0) await sent.shift();
		}
	};
}

/** Drags the selection's nodes from one screen point and drops them at another, onto `target`. */
async function drag(canvas: BoardCanvasModel, ids: string[], from: { clientX: number; clientY: number }, to: { clientX: number; clientY: number }, target: BoardDropTarget = { kind: 'canvas' }, altKey = false) {
	const nodes = ids.map((id) => canvas.content.items[id]);
	canvas.beginItemDrag(nodes, canvas.clientToWorld(from.clientX, from.clientY), altKey, viewport);
	canvas.dragTo(to, target);
	await canvas.dropItems(to, target);
}

const storedItems = () => boards.get('b')!.content.items;

beforeEach(() => {
	boards.clear();
	localStorage.clear();
});

describe('commands that change the board go through the real board actions', () => {
	it('a drag moves the nodes, snapped by the first, once the drop is painted', async () => {
		const { canvas, paint, settled } = canvasOver();
		canvas.setSelection(['m1', 'm2']);
		await drag(canvas, ['m1', 'm2'], centre, { clientX: centre.clientX + 33, clientY: centre.clientY + 12 });
		// Shown where it landed at once, before the page hears of it.
		expect(canvas.nodeCorner(canvas.content.items.m1)).toEqual({ x: 35 - 75, y: 10 - 50 });
		expect(storedItems().m1).toMatchObject({ x: 0, y: 0 });
		paint();
		await vi.waitFor(() => expect(storedItems().m1).toMatchObject({ x: 35, y: 10 }));
		await settled();
		expect(storedItems().m2).toMatchObject({ x: 205, y: 10 });
		expect(canvas.selection).toEqual(['m1', 'm2']);
		expect(canvas.dragMode).toBe('idle');
	});

	it('a drag past the edge of the board stops the whole selection at the edge', async () => {
		const { canvas, paint, settled } = canvasOver();
		await drag(canvas, ['m1', 'm2'], centre, { clientX: centre.clientX + 5000, clientY: centre.clientY });
		paint();
		await vi.waitFor(() => expect(storedItems().m2).toMatchObject({ x: canvasExtent - 75 }));
		await settled();
		expect(storedItems().m1).toMatchObject({ x: canvasExtent - 75 - 170, y: 0 });
	});

	it.each([
		{
			what: 'Ctrl+G groups the selected photos under the top-left one, which stays selected',
			selection: ['m2', 'm1'],
			key: { key: 'g', ctrlKey: true },
			stored: (items: BoardContent['items']) => expect(items.m1).toEqual({ kind: 'group', id: 'm1', x: 0, y: 0, children: [{ id: 'm2', dx: 170, dy: 0 }] }),
			selected: ['m1']
		},
		{
			what: 'Delete removes the selection',
			selection: ['n', 'h'],
			key: { key: 'Delete' },
			stored: (items: BoardContent['items']) => expect(Object.keys(items)).toEqual(['m1', 'm2', 't']),
			selected: ['n', 'h']
		}
	])('$what', async ({ selection, key, stored, selected }) => {
		const { canvas, settled } = canvasOver();
		canvas.setSelection(selection);
		expect(canvas.keyDown({ ...key, inTextField: false })).toBe(true);
		await settled();
		stored(storedItems());
		expect(canvas.selection).toEqual(selected);
	});

	it('ungrouping a group selects its photos; grouping them again gives the group back', async () => {
		const grouped: BoardContent = { version: 1, items: { m1: { kind: 'group', id: 'm1', x: 0, y: 0, children: [{ id: 'm2', dx: 170, dy: 0 }] } } };
		const { canvas, settled } = canvasOver({ content: grouped });
		canvas.setSelection(['m1']);
		expect(canvas.canUngroup).toBe(true);
		canvas.ungroup();
		await settled();
		expect(storedItems()).toEqual({ m1: { kind: 'media', id: 'm1', x: 0, y: 0 }, m2: { kind: 'media', id: 'm2', x: 170, y: 0 } });
		expect(canvas.selection).toEqual(['m1', 'm2']);
		canvas.group();
		await settled();
		expect(storedItems()).toEqual(grouped.items);
	});

	it('align to grid lays the nodes out in rows from the view’s top-left corner, a headline on a row of its own', async () => {
		const { canvas, settled } = canvasOver();
		canvas.alignToGrid();
		await settled();
		// The view's corner is world (-400, -300); rows start 95 and 70 inside it.
		const placed = Object.values(storedItems()).map((item) => [item.id, item.x, item.y]);
		expect(placed).toContainEqual(['m1', -305, -230]);
		expect(new Set(placed.map(([, , y]) => y)).size).toBeGreaterThan(1);
		canvas.alignToGrid();
		await settled();
		expect(Object.values(storedItems()).map((item) => [item.id, item.x, item.y])).toEqual(placed);
	});

	it.each([
		{ what: 'at a screen point, snapped', point: { x: 503, y: 347 } as { x: number; y: number } | null, at: { x: 5, y: -5 } },
		{ what: 'without one, at the view’s centre', point: null, at: { x: 0, y: 0 } }
	])('a side tool adds a headline $what', async ({ point, at }) => {
		const { canvas, settled } = canvasOver();
		canvas.addFromSideTool('headline', point);
		await settled();
		expect(storedItems()['new-headline']).toEqual({ kind: 'headline', id: 'new-headline', text: '', ...at });
	});
});

describe('dragging nodes', () => {
	it('a drop where the drag started sends no move and keeps no landed position', async () => {
		const { canvas, heard } = canvasOver();
		await drag(canvas, ['m1'], centre, { clientX: centre.clientX + 1, clientY: centre.clientY });
		expect(heard.moves).toEqual([]);
		expect(canvas.nodeCorner(canvas.content.items.m1)).toEqual({ x: -75, y: -50 });
	});

	it.each([
		{ what: 'headlines and notes with Alt are copied; the copies become the selection', ids: ['n', 'h'], copies: [['n', 'h']], selected: ['copy-n', 'copy-h'] },
		{ what: 'a mixed selection with Alt is moved', ids: ['n', 'm1'], copies: [], selected: ['n', 'm1'] }
	])('$what', async ({ ids, copies, selected }) => {
		const { canvas, heard, paint } = canvasOver();
		canvas.setSelection(ids);
		await drag(canvas, ids, centre, { clientX: centre.clientX + 100, clientY: centre.clientY + 200 }, { kind: 'canvas' }, true);
		paint();
		expect(heard.copies.map((positions) => positions.map((position) => position.id))).toEqual(copies);
		expect(canvas.selection).toEqual(selected);
		if (copies.length > 0) expect(heard.copies[0][0]).toEqual({ id: 'n', x: 100, y: 350 });
	});

	it('Alt-drag moves when the page offers no copies', async () => {
		const { canvas, heard, paint } = canvasOver({ copies: false });
		await drag(canvas, ['n'], centre, { clientX: centre.clientX + 100, clientY: centre.clientY }, { kind: 'canvas' }, true);
		paint();
		await vi.waitFor(() => expect(heard.moves).toEqual([[{ id: 'n', x: 100, y: 150 }]]));
	});

	it.each([
		{ what: 'onto a board node: the page moves them there', target: { kind: 'board', boardId: 'other', nodeId: 't' } as BoardDropTarget, toBoard: [['other', ['m1', 'n']]], toUnsorted: [] },
		{ what: 'into Unsorted: at the pointer’s height', target: { kind: 'unsorted' } as BoardDropTarget, toBoard: [], toUnsorted: [[['m1', 'n'], 420]] },
		{ what: 'nowhere: nothing is asked, the selection stays', target: { kind: 'none' } as BoardDropTarget, toBoard: [], toUnsorted: [] }
	])('a drop $what', async ({ target, toBoard, toUnsorted }) => {
		const { canvas, heard } = canvasOver();
		canvas.setSelection(['m1', 'n']);
		await drag(canvas, ['m1', 'n'], centre, { clientX: 40, clientY: 420 }, target);
		expect(heard.toBoard).toEqual(toBoard);
		expect(heard.toUnsorted).toEqual(toUnsorted);
		expect(heard.moves).toEqual([]);
		expect(canvas.selection).toEqual(target.kind === 'none' ? ['m1', 'n'] : []);
		expect(canvas.marksOf('t').dropTarget).toBe(false);
		expect(canvas.draggedIds.size).toBe(0);
	});

	it('marks the board node under the drag, and shows the preview over Unsorted until the drag leaves it', () => {
		const { canvas, heard } = canvasOver();
		canvas.beginItemDrag([canvas.content.items.m1], canvas.clientToWorld(500, 350), false, viewport);
		expect(canvas.marksOf('m1')).toMatchObject({ dragged: true, z: expect.any(Number) });
		canvas.dragTo({ clientX: 900, clientY: 350 }, { kind: 'board', boardId: 'other', nodeId: 't' });
		expect(canvas.marksOf('t').dropTarget).toBe(true);
		canvas.dragTo({ clientX: 30, clientY: 300 }, { kind: 'unsorted' });
		expect([canvas.marksOf('t').dropTarget, canvas.unsortedPreview]).toEqual([false, { x: 30, y: 300 }]);
		canvas.dragTo({ clientX: 500, clientY: 300 }, { kind: 'canvas' });
		expect(canvas.unsortedPreview).toBeNull();
		expect(heard.overUnsorted).toEqual([300, null]);
	});

	it('a dragged node is raised above those dragged before it', () => {
		const { canvas } = canvasOver();
		canvas.beginItemDrag([canvas.content.items.m1], { x: 0, y: 0 }, false, viewport);
		canvas.endItemDrag();
		canvas.beginItemDrag([canvas.content.items.m2], { x: 0, y: 0 }, false, viewport);
		canvas.endItemDrag();
		expect(canvas.marksOf('m2').z).toBeGreaterThan(canvas.marksOf('m1').z);
		expect(canvas.marksOf('m1').dragged).toBe(false);
	});

	it('a move not yet painted when the board changes is never sent to the next board', async () => {
		const { canvas, inputs, heard, paint } = canvasOver();
		await drag(canvas, ['m1'], centre, { clientX: centre.clientX + 50, clientY: centre.clientY });
		inputs.boardId = 'next';
		paint();
		await Promise.resolve();
		expect(heard.moves).toEqual([]);
	});

	it('a move not yet painted when the canvas closes is still sent', async () => {
		const { canvas, heard } = canvasOver();
		await drag(canvas, ['m1'], centre, { clientX: centre.clientX + 50, clientY: centre.clientY });
		canvas.close();
		expect(heard.moves).toEqual([[{ id: 'm1', x: 50, y: 0 }]]);
	});
});

describe('selection', () => {
	it.each([
		{ what: 'a press selects the node alone', before: ['m1', 'n'], id: 'm2', modifiers: { toggle: false, shift: false }, after: ['m2'], drags: ['m2'] },
		{ what: 'a press on a selected node keeps the selection (to drag it all)', before: ['m1', 'n'], id: 'n', modifiers: { toggle: false, shift: false }, after: ['m1', 'n'], drags: ['m1', 'n'] },
		{ what: 'Shift adds', before: ['m1'], id: 'm2', modifiers: { toggle: false, shift: true }, after: ['m1', 'm2'], drags: ['m1', 'm2'] },
		{ what: 'Cmd/Ctrl adds', before: ['m1'], id: 'm2', modifiers: { toggle: true, shift: false }, after: ['m1', 'm2'], drags: ['m1', 'm2'] },
		{ what: 'Cmd/Ctrl takes a selected node out, which then drags nothing', before: ['m1', 'm2'], id: 'm2', modifiers: { toggle: true, shift: false }, after: ['m1'], drags: null }
	])('$what', ({ before, id, modifiers, after, drags }) => {
		const { canvas } = canvasOver();
		canvas.setSelection(before);
		const press = canvas.pressNode(id, modifiers);
		expect(canvas.selection).toEqual(after);
		expect(press?.nodes.map((node) => node.id) ?? null).toEqual(drags);
	});

	it('a drag takes only the selected nodes that are drawn', () => {
		const { canvas, inputs } = canvasOver();
		inputs.media = { m1: media.m1 };
		canvas.setSelection(['m1', 'm2']);
		expect(canvas.pressNode('m1', { toggle: false, shift: false })?.nodes.map((node) => node.id)).toEqual(['m1']);
	});

	it.each([
		{ what: 'a click on the one selected node asks its view to edit', before: ['h'], modified: false, after: ['h'], edit: true },
		{ what: 'a click on a node of several selected keeps it alone', before: ['h', 'n'], modified: false, after: ['h'], edit: false },
		{ what: 'a modified click only changed the selection', before: ['h'], modified: true, after: ['h'], edit: false }
	])('$what', ({ before, modified, after, edit }) => {
		const { canvas } = canvasOver();
		canvas.setSelection(before);
		const press = canvas.pressNode('h', { toggle: false, shift: false });
		canvas.clickNode('h', modified, press!.wasSelected);
		expect(canvas.selection).toEqual(after);
		expect(canvas.stateOf(canvas.content.items.h)).toMatchObject({ editRequested: edit, editSource: edit ? 'pointer' : null });
	});

	it('a click on a node not yet selected selects it and asks for no edit', () => {
		const { canvas } = canvasOver();
		const press = canvas.pressNode('h', { toggle: false, shift: false });
		canvas.clickNode('h', false, press!.wasSelected);
		expect(canvas.stateOf(canvas.content.items.h).editRequested).toBe(false);
	});

	it('the marquee selects the drawn nodes it touches; with Shift it adds; cancelled, the selection before comes back', () => {
		const { canvas, inputs } = canvasOver();
		inputs.media = { m1: media.m1 };
		canvas.setSelection(['t']);
		// From world (-100, -100) to (200, 10): m1, m2 (not drawn: no media) and not the note at y 150.
		canvas.pressMarquee({ x: 300, y: 200 }, false);
		canvas.beginMarquee();
		canvas.marqueeTo({ x: 600, y: 310 });
		expect(canvas.selection).toEqual(['m1']);
		expect(canvas.marquee).toEqual({ from: { x: 300, y: 200 }, to: { x: 600, y: 310 } });
		canvas.endMarquee(false);
		expect([canvas.marquee, canvas.dragMode]).toEqual([null, 'idle']);

		canvas.setSelection(['t']);
		canvas.pressMarquee({ x: 300, y: 200 }, true);
		canvas.marqueeTo({ x: 600, y: 410 });
		expect(canvas.selection).toEqual(['t', 'm1', 'n']);
		canvas.endMarquee(true);
		expect(canvas.selection).toEqual(['t']);
	});

	it('tells the page of a new selection once, without repeats', () => {
		const { canvas, heard } = canvasOver();
		canvas.setSelection(['m1', 'm1', 'n']);
		canvas.setSelection(['m1', 'n']);
		canvas.keyDown({ key: 'Escape', inTextField: false });
		expect(heard.selections).toEqual([['m1', 'n'], []]);
	});

	it('a pan that barely moved was a click on the empty canvas: it clears the selection', () => {
		const { canvas } = canvasOver();
		canvas.setSelection(['m1']);
		canvas.beginPan();
		canvas.endPan(false);
		expect(canvas.selection).toEqual(['m1']);
		canvas.endPan(true);
		expect(canvas.selection).toEqual([]);
	});

	it('the context menu of a node outside the selection is for that node alone; without a menu the browser keeps its own', () => {
		const { canvas, heard } = canvasOver();
		canvas.setSelection(['m1', 'm2']);
		expect(canvas.openContextMenu('m2', 10, 20)).toBe(true);
		expect(canvas.openContextMenu('n', 30, 40)).toBe(true);
		expect(heard.menus).toEqual([
			{ x: 10, y: 20, ids: ['m1', 'm2'] },
			{ x: 30, y: 40, ids: ['n'] }
		]);
		expect(canvasOver({ contextMenu: false }).canvas.openContextMenu('n', 0, 0)).toBe(false);
	});

	it('the context-menu key opens the menu at the first selected node on the screen', () => {
		const { canvas, heard } = canvasOver();
		canvas.setSelection(['m2']);
		canvas.keyDown({ key: 'ContextMenu', inTextField: false });
		expect(heard.menus).toEqual([{ x: 500 + 170, y: 350, ids: ['m2'] }]);
	});

	it('keys typed in a text field, or during a drag, are left alone', () => {
		const { canvas, heard } = canvasOver();
		canvas.setSelection(['m1']);
		expect(canvas.keyDown({ key: 'Delete', inTextField: true })).toBe(false);
		canvas.beginItemDrag([canvas.content.items.m1], { x: 0, y: 0 }, false, viewport);
		expect(canvas.keyDown({ key: 'Escape', inTextField: false })).toBe(false);
		expect(heard.selections).toEqual([['m1']]);
	});
});

describe('tools, keys and requests to node views', () => {
	it('H and V choose the tool; Space holds the hand only while held', () => {
		const { canvas } = canvasOver();
		canvas.keyDown({ key: 'h', inTextField: false });
		expect([canvas.tool, canvas.handActive]).toEqual(['hand', true]);
		canvas.keyDown({ key: 'V', inTextField: false });
		expect(canvas.handActive).toBe(false);
		canvas.keyDown({ key: ' ', inTextField: false });
		expect([canvas.tool, canvas.handActive]).toEqual(['select', true]);
		canvas.holdSpace(false);
		expect(canvas.handActive).toBe(false);
	});

	it('Space with one board node selected asks its view to open it; Enter asks the selected node to edit', () => {
		const { canvas } = canvasOver();
		canvas.setSelection(['t']);
		canvas.keyDown({ key: ' ', inTextField: false });
		const state = canvas.stateOf(canvas.content.items.t);
		expect([state.spaceRequested, canvas.handActive]).toEqual([true, false]);
		state.clearSpaceRequest();
		expect(canvas.stateOf(canvas.content.items.t).spaceRequested).toBe(false);
		canvas.setSelection(['n']);
		canvas.keyDown({ key: 'Enter', inTextField: false });
		expect(canvas.stateOf(canvas.content.items.n)).toMatchObject({ editRequested: true, editSource: 'key' });
	});

	it('hands a node view the same state object while nothing it says changed', () => {
		const { canvas } = canvasOver();
		const note = canvas.content.items.n;
		const first = canvas.stateOf(note);
		canvas.setSelection(['m1']);
		expect(canvas.stateOf(note)).toBe(first);
		canvas.setSelection(['n']);
		expect(canvas.stateOf(note)).not.toBe(first);
		expect(canvas.stateOf(note).selected).toBe(true);
	});

	it('a new board forgets the selection and the requests', () => {
		const { canvas, inputs } = canvasOver();
		canvas.showBoard('b');
		canvas.setSelection(['n']);
		canvas.requestEdit('n');
		inputs.boardId = 'next';
		canvas.showBoard('next');
		expect(canvas.selection).toEqual([]);
		expect(canvas.stateOf(canvas.content.items.n).editRequested).toBe(false);
	});
});

describe('what is drawn', () => {
	it.each([
		{ mode: 'on' as const, drawn: true, dimmed: false },
		{ mode: 'half' as const, drawn: true, dimmed: true },
		{ mode: 'off' as const, drawn: false, dimmed: false }
	])('a board node with a published story, published mode "$mode"', ({ mode, drawn, dimmed }) => {
		const { canvas } = canvasOver({ publishedIds: ['other'], publishedMode: mode });
		expect(canvas.drawn.some((item) => item.id === 't')).toBe(drawn);
		expect(canvas.stateOf(canvas.content.items.t).dimmed).toBe(dimmed);
	});

	it('draws no photo whose record is missing', () => {
		const { canvas, inputs } = canvasOver();
		inputs.media = { m2: media.m2 };
		expect(canvas.drawn.map((item) => item.id)).toEqual(['m2', 'n', 'h', 't']);
	});

	it('puts only the nodes in or near the view in the page, and every dragged one', () => {
		const far: PlacedNode = { kind: 'note', id: 'far', x: 1900, y: 1900, text: '' };
		const { canvas } = canvasOver({ content: { version: 1, items: { ...start.items, far } } });
		expect(canvas.shown.map((item) => item.id)).not.toContain('far');
		canvas.beginItemDrag([far], { x: 0, y: 0 }, false, viewport);
		expect(canvas.shown.map((item) => item.id)).toContain('far');
	});

	it('keeps the node objects and the list it had for a document that places every node the same', () => {
		const { canvas, inputs } = canvasOver();
		const before = canvas.placed;
		inputs.content = wire(inputs.content);
		expect(canvas.placed).toBe(before);
		inputs.content = { ...inputs.content, items: { ...inputs.content.items, n: { ...inputs.content.items.n, x: 5 } } };
		expect(canvas.placed).not.toBe(before);
		expect(canvas.placed[0]).toBe(before[0]);
	});

	it('the floor reaches 1,000 units past the content', () => {
		const { canvas } = canvasOver({ content: { version: 1, items: { n: start.items.n } } });
		expect(canvas.floor).toEqual({ left: -75 - 1000, top: 100 - 1000, width: 150 + 2000, height: 100 + 2000 });
		expect(canvasOver({ content: { version: 1, items: {} } }).canvas.floor).toBeNull();
	});
});

describe('camera', () => {
	it('the wheel pans; with Cmd/Ctrl it zooms around the pointer, which stays over the same world point', () => {
		const { canvas } = canvasOver();
		expect(canvas.wheel({ deltaX: 30, deltaY: -20, clientX: 0, clientY: 0, zoomKey: false })).toBe(true);
		expect(canvas.camera).toEqual({ panX: -30, panY: 20, zoom: 1 });
		const under = canvas.clientToWorld(700, 200);
		canvas.wheel({ deltaX: 0, deltaY: -100, clientX: 700, clientY: 200, zoomKey: true });
		expect(canvas.zoom).toBeGreaterThan(1);
		const after = canvas.clientToWorld(700, 200);
		expect(after.x).toBeCloseTo(under.x, 6);
		expect(after.y).toBeCloseTo(under.y, 6);
	});

	it('the wheel is left alone while a pan or a marquee runs', () => {
		const { canvas } = canvasOver();
		canvas.beginPan();
		expect(canvas.wheel({ deltaX: 30, deltaY: 0, clientX: 0, clientY: 0, zoomKey: false })).toBe(false);
		expect(canvas.camera.panX).toBe(0);
	});

	it('Ctrl+plus zooms one level over 200 ms; a second press heads on from the level being reached', () => {
		const { canvas, runFrames } = canvasOver();
		canvas.keyDown({ key: '+', ctrlKey: true, inTextField: false });
		runFrames(0);
		canvas.keyDown({ key: '+', ctrlKey: true, inTextField: false });
		for (let frame = 0; frame < 15; frame += 1) runFrames(16);
		expect(canvas.zoom).toBe(2);
	});

	it('under reduced motion the zoom keys act at once; Ctrl+0 goes back to 100 %', () => {
		const { canvas } = canvasOver();
		canvas.reducedMotion = true;
		canvas.keyDown({ key: '-', ctrlKey: true, inTextField: false });
		expect(canvas.zoom).toBe(0.67);
		canvas.keyDown({ key: '0', metaKey: true, inTextField: false });
		expect(canvas.zoom).toBe(1);
	});

	it('frames a board by its saved camera, else by its top-left node 20 px inside the view', () => {
		const { canvas } = canvasOver();
		expect(canvas.readyToFrame).toBe(true);
		canvas.frame();
		// m1's corner (-75, -50) lands at view (20, 20).
		expect(canvas.camera).toEqual({ panX: 20 - 400 + 75, panY: 20 - 300 + 50, zoom: 1 });
		expect(canvas.readyToFrame).toBe(false);

		localStorage.setItem(`${savedCameraPrefix}b`, JSON.stringify({ x: 12, y: -8, zoom: 1.5 }));
		const saved = canvasOver().canvas;
		saved.frame();
		expect(saved.camera).toEqual<Camera>({ panX: 12, panY: -8, zoom: 1.5 });
	});

	it('waits to frame until the media are read, where a photo has no record yet', () => {
		const { canvas, inputs } = canvasOver();
		inputs.mediaSettled = false;
		inputs.media = {};
		expect(canvas.readyToFrame).toBe(false);
		inputs.mediaSettled = true;
		expect(canvas.readyToFrame).toBe(true);
	});

	it('keeps each board’s camera: saved on leaving it, 300 ms after the last move, and when the canvas closes', () => {
		vi.useFakeTimers();
		try {
			const { canvas, inputs } = canvasOver();
			canvas.showBoard('b');
			canvas.frame();
			canvas.wheel({ deltaX: 10, deltaY: 0, clientX: 0, clientY: 0, zoomKey: false });
			canvas.saveCameraSoon();
			const framedPan = canvas.camera.panX;
			vi.advanceTimersByTime(299);
			expect(localStorage.getItem(`${savedCameraPrefix}b`)).toBeNull();
			vi.advanceTimersByTime(1);
			expect(JSON.parse(localStorage.getItem(`${savedCameraPrefix}b`)!)).toEqual({ x: framedPan, y: canvas.camera.panY, zoom: 1 });

			canvas.wheel({ deltaX: 10, deltaY: 0, clientX: 0, clientY: 0, zoomKey: false });
			inputs.boardId = 'next';
			canvas.showBoard('next');
			expect(JSON.parse(localStorage.getItem(`${savedCameraPrefix}b`)!).x).toBe(framedPan - 10);
			canvas.close();
			expect(localStorage.getItem(`${savedCameraPrefix}next`)).toBeNull();
		} finally {
			vi.useRealTimers();
		}
	});

	it('a board emptied of nodes puts the camera back in the centre', () => {
		const { canvas, inputs } = canvasOver();
		canvas.frame();
		const stop = $effect.root(() => {
			$effect(() => canvas.centreWhenEmpty());
		});
		inputs.content = { version: 1, items: {} };
		flushSync();
		expect([canvas.camera.panX, canvas.camera.panY]).toEqual([0, 0]);
		stop();
	});

	it('a new document replaces the positions kept since the last drop', async () => {
		const { canvas, inputs } = canvasOver();
		const stop = $effect.root(() => {
			$effect(() => canvas.forgetLandedOnNewDocument());
		});
		flushSync();
		await drag(canvas, ['m1'], centre, { clientX: centre.clientX + 50, clientY: centre.clientY });
		expect(canvas.nodeCorner(canvas.content.items.m1).x).toBe(50 - 75);
		inputs.content = { ...inputs.content, items: { ...inputs.content.items, m1: { kind: 'media', id: 'm1', x: 300, y: 0 } } };
		flushSync();
		expect(canvas.nodeCorner(canvas.content.items.m1).x).toBe(300 - 75);
		stop();
	});

	it('places new files from a screen point, or once on a still empty board from the view’s corner', () => {
		const { canvas } = canvasOver({ content: { version: 1, items: {} } });
		expect(canvas.positionsForFiles(2, { x: 500, y: 350 })).toEqual([
			{ x: 0, y: 0 },
			{ x: 170, y: 0 }
		]);
		expect(canvas.positionsForFiles(1)).toEqual([{ x: -305, y: -230 }]);
		expect(canvas.positionsForFiles(1)).toEqual([]);
	});
});
