// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import type { PlacedNode } from './board-document';
import { boardDropTargetAt, boardNodeAt, type BoardDropTarget, type DropTargetQuery } from './board-drop-target';

// A page with a canvas (surface "main") holding a media node and two board nodes (one
// taking only media), a path bar entry of the same surface and one of another, the
// Unsorted chip, a tool bar and a drag preview. jsdom has no layout, so each test
// names the elements "under the pointer", topmost first.
function page() {
	document.body.innerHTML = `
		<nav><a id="path-own" data-board-surface="main" data-board-drop-target="parent"></a>
		     <a id="path-other" data-board-surface="elsewhere" data-board-drop-target="far"></a></nav>
		<div data-board-surface="main">
			<div id="canvas" data-board-canvas>
				<div id="media" data-board-node="m1"><img id="picture"></div>
				<div id="tile" data-board-node="n1" data-board-drop-target="b1" data-board-node-id="n1"><span id="tile-name"></span></div>
				<div id="picky" data-board-node="n2" data-board-drop-target="b2" data-board-node-id="n2" data-board-drop-accepts="media"></div>
				<div id="self" data-board-node="n3" data-board-drop-target="own" data-board-node-id="n3"></div>
			</div>
			<div id="toolbar" data-board-chrome><button id="tool"></button></div>
		</div>
		<button id="chip" data-board-unsorted>Unsorted (2)</button>
		<div id="preview" data-board-drag-preview></div>`;
}

function under(...ids: string[]) {
	return { elementsFromPoint: () => ids.map((id) => document.getElementById(id)!) };
}

const query: DropTargetQuery = { surface: 'main', kinds: ['media'], draggedIds: [], ownBoardId: 'own' };

describe('board drop targets', () => {
	beforeEach(page);

	it.each([
		['a board node of the canvas, through its child', ['tile-name', 'tile', 'canvas'], query, { kind: 'board', boardId: 'b1', nodeId: 'n1' }],
		['the canvas under a media node', ['picture', 'media', 'canvas'], query, { kind: 'canvas' }],
		['a path-bar entry of this surface', ['path-own'], query, { kind: 'board', boardId: 'parent' }],
		['a path-bar entry of another surface is nothing', ['path-other'], query, { kind: 'none' }],
		['the Unsorted chip', ['chip'], query, { kind: 'unsorted' }],
		['the tool bar is nothing, even over the canvas', ['tool', 'toolbar', 'canvas'], query, { kind: 'none' }],
		['a drag preview is looked through', ['preview', 'chip'], query, { kind: 'unsorted' }],
		['a dragged board node is looked through', ['tile', 'canvas'], { ...query, draggedIds: ['n1'] }, { kind: 'canvas' }],
		['a node accepting media takes media', ['picky', 'canvas'], query, { kind: 'board', boardId: 'b2', nodeId: 'n2' }],
		['a node accepting media refuses a note', ['picky', 'canvas'], { ...query, kinds: ['media', 'note'] }, { kind: 'canvas' }],
		['a node of the board itself is no target', ['self', 'canvas'], query, { kind: 'canvas' }],
		['nothing under the pointer', [], query, { kind: 'none' }]
	] as const)('%s', (_name, ids, options, expected) => {
		expect(boardDropTargetAt(0, 0, options as DropTargetQuery, under(...ids))).toEqual(expected);
	});

	it.each([
		['over a dragged node of this canvas the canvas answers', 'media', 'main', { kind: 'board', boardId: 'b9', nodeId: 'n9' }],
		['over a node not being dragged the elements answer', 'tile', 'main', { kind: 'board', boardId: 'b1', nodeId: 'n1' }],
		['a dragged node of another surface is not this canvas’s', 'media', 'elsewhere', { kind: 'none' }]
	] as const)('%s', (_name, top, surface, expected) => {
		document.getElementById('media')!.setAttribute('data-board-dragged', '');
		const beneathDragged = (): BoardDropTarget => ({ kind: 'board', boardId: 'b9', nodeId: 'n9' });
		const root = { elementFromPoint: () => document.getElementById(top)!, elementsFromPoint: () => [document.getElementById(top)!, document.getElementById('canvas')!] };
		expect(boardDropTargetAt(0, 0, { ...query, surface, beneathDragged }, root)).toEqual(expected);
	});
});

describe('the board node under a world point', () => {
	const tile = (id: string, x: number, y: number, boardId = `board-${id}`): PlacedNode => ({ kind: 'board', id, x, y, boardId });
	const items: PlacedNode[] = [
		{ kind: 'media', id: 'm', x: 0, y: 0 },
		tile('a', 0, 0),
		tile('b', 30, 0),
		tile('own', 200, 0, 'own'),
		tile('far', 500, 500)
	];

	it.each([
		['the later of two overlapping tiles', { x: 20, y: 0 }, {}, 'b'],
		['a raised layer wins over order', { x: 20, y: 0 }, { layer: (id: string) => (id === 'a' ? 5 : 1) }, 'a'],
		['a dragged tile is looked through', { x: 20, y: 0 }, { draggedIds: new Set(['b']) }, 'a'],
		['the edge of a tile (80 × 80) still counts', { x: 540, y: 460 }, {}, 'far'],
		['just past the edge is nothing', { x: 541, y: 500 }, {}, null],
		['a tile of the board itself is nothing', { x: 200, y: 0 }, {}, null],
		['a media node is no board', { x: -60, y: 45 }, {}, null]
	] as const)('%s', (_name, point, options, expected) => {
		const found = boardNodeAt(items, point, { draggedIds: new Set<string>(), ownBoardId: 'own', ...options });
		expect(found?.id ?? null).toBe(expected);
	});
});
