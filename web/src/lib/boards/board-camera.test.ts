import { describe, expect, it } from 'vitest';
import {
	alignColumns,
	alignToGridPositions,
	boardKeyCommand,
	clampPan,
	nodesBox,
	isTextField,
	parseSavedCamera,
	positionsForFiles,
	readSavedCamera,
	screenToWorld,
	wheelZoom,
	writeSavedCamera,
	zoomAround,
	zoomStep,
	type BoardKeyContext
} from './board-camera';
import { normalizeBoardContent } from './board-document';

const view = { width: 1000, height: 600 };

describe('zoom', () => {
	it('steps in from 1 to 1.5, 2, 3 and stops; from 0.3 out to 0.25 and in to 0.33', () => {
		const steps = [1];
		for (let index = 0; index < 4; index++) steps.push(zoomStep(steps.at(-1)!, 'in'));
		expect(steps).toEqual([1, 1.5, 2, 3, 3]);
		expect([zoomStep(0.3, 'out'), zoomStep(0.3, 'in'), zoomStep(0.25, 'out')]).toEqual([0.25, 0.33, 0.25]);
	});

	it('wheel zoom keeps the world point under the pointer', () => {
		const box = { minX: -1500, minY: -1500, maxX: 1500, maxY: 1500 };
		const camera = { panX: 30, panY: -20, zoom: 1 };
		const pointer = { x: 700, y: 200 };
		const before = screenToWorld(pointer, camera, view);
		const next = zoomAround(camera, view, pointer, wheelZoom(camera.zoom, -300), box);
		expect(next.zoom).toBeCloseTo(Math.exp(0.3));
		const after = screenToWorld(pointer, next, view);
		expect(after.x).toBeCloseTo(before.x);
		expect(after.y).toBeCloseTo(before.y);
		expect(wheelZoom(2.9, -1000)).toBe(3);
	});
});

describe('clampPan', () => {
	it('limits the pan to the extent and keeps 48 px of content in view', () => {
		const box = nodesBox(Object.values(normalizeBoardContent({ version: 1, items: { a: { kind: 'media', x: 0, y: 0 } } }).items))!;
		expect(box).toEqual({ minX: -75, minY: -50, maxX: 75, maxY: 50 });
		const far = clampPan({ panX: 5000, panY: -5000, zoom: 1 }, view, box);
		// The box's left edge may go no further right than 48 px before the view's right edge.
		expect(far).toEqual({ zoom: 1, panX: 1000 - 48 - 500 + 75, panY: 48 - 300 - 50 });
		const huge = { minX: -2000, minY: -2000, maxX: 2000, maxY: 2000 };
		expect(clampPan({ panX: 5000, panY: 0, zoom: 0.25 }, view, huge).panX).toBe(0);
		expect(clampPan({ panX: 5000, panY: 0, zoom: 1 }, view, huge).panX).toBe(1500);
	});

	it('centres a board without placed items', () => {
		const onlyUnsorted = normalizeBoardContent({ version: 1, items: {}, unsorted: [{ kind: 'media', id: 'u' }] });
		expect(clampPan({ panX: 300, panY: -80, zoom: 1 }, view, nodesBox(Object.values(onlyUnsorted.items)))).toEqual({ panX: 0, panY: 0, zoom: 1 });
	});
});

describe('saved camera', () => {
	it.each([
		['{"x":10,"y":-5,"zoom":2}', { panX: 10, panY: -5, zoom: 2 }],
		['{"x":0,"y":0,"zoom":9}', { panX: 0, panY: 0, zoom: 3 }],
		['{"x":0,"y":0,"zoom":"1"}', null],
		['{"x":0,"y":null,"zoom":1}', null],
		['[1,2,3]', null],
		['nope', null],
		[null, null]
	])('%s reads as %o', (text, camera) => {
		expect(parseSavedCamera(text)).toEqual(camera);
	});

	it('ignores storage that refuses reads and writes', () => {
		const refusing = {
			getItem: () => {
				throw new Error('denied');
			},
			setItem: () => {
				throw new Error('full');
			}
		};
		expect(readSavedCamera(refusing, 'b1')).toBeNull();
		expect(() => writeSavedCamera(refusing, 'b1', { panX: 1, panY: 2, zoom: 1 })).not.toThrow();
		const kept = new Map<string, string>();
		const storage = { getItem: (key: string) => kept.get(key) ?? null, setItem: (key: string, value: string) => void kept.set(key, value) };
		writeSavedCamera(storage, 'b1', { panX: 1, panY: 2, zoom: 1.5 });
		expect([...kept.keys()]).toEqual(['vl.board.camera.b1']);
		expect(readSavedCamera(storage, 'b1')).toEqual({ panX: 1, panY: 2, zoom: 1.5 });
	});
});

describe('align to grid', () => {
	it.each([
		[1000, 1, 5],
		[1000, 0.5, 11],
		[100, 1, 1],
		[1000, 3, 1]
	])('a view %i wide at zoom %d fits %i columns', (width, zoom, columns) => {
		expect(alignColumns(width, zoom)).toBe(columns);
	});

	it('lays items out in rows, a headline on a row of its own', () => {
		const document = normalizeBoardContent({
			version: 1,
			items: {
				a: { kind: 'media', x: 0, y: 0 },
				b: { kind: 'media', x: 200, y: 0 },
				h: { kind: 'headline', x: 0, y: 120, text: 'T' },
				c: { kind: 'media', x: 0, y: 240 },
				d: { kind: 'media', x: 200, y: 240 },
				e: { kind: 'media', x: 400, y: 240 }
			}
		});
		expect(alignToGridPositions(document, { x: 10, y: 20 }, 2)).toEqual([
			{ id: 'a', x: 10, y: 20 },
			{ id: 'b', x: 180, y: 20 },
			{ id: 'h', x: 10, y: 140 },
			{ id: 'c', x: 10, y: 260 },
			{ id: 'd', x: 180, y: 260 },
			{ id: 'e', x: 10, y: 380 }
		]);
	});
});

describe('positionsForFiles', () => {
	it('puts one file at the snapped start', () => {
		expect(positionsForFiles(1, { x: 12, y: 18 }, 2000)).toEqual([{ x: 10, y: 20 }]);
	});

	it('gives 12 files with room for six columns two rows of six', () => {
		const positions = positionsForFiles(12, { x: 0, y: 0 }, 2000);
		expect(positions.slice(5, 7)).toEqual([{ x: 850, y: 0 }, { x: 0, y: 120 }]);
		expect(positions.at(-1)).toEqual({ x: 850, y: 120 });
	});

	it('keeps 100 files inside the extent near the right edge and the bottom', () => {
		const positions = positionsForFiles(100, { x: 1990, y: 1990 }, 2000);
		const xs = positions.map((point) => point.x);
		const ys = positions.map((point) => point.y);
		expect(Math.max(...xs)).toBeLessThanOrEqual(1925);
		expect(Math.max(...ys)).toBeLessThanOrEqual(1950);
		// No room to the right: as few columns as the extent's 33 rows allow (4), moved left.
		expect([...new Set(xs)]).toEqual([1415, 1585, 1755, 1925]);
		expect(Math.min(...ys)).toBe(1950 - 24 * 120);
	});

	it('uses one column when the view’s right edge leaves no room', () => {
		expect(positionsForFiles(3, { x: 0, y: 0 }, 100).map((point) => point.x)).toEqual([0, 0, 0]);
	});
});

describe('keys', () => {
	const context: BoardKeyContext = { selectionCount: 1, oneBoardNodeSelected: false, oneGroupSelected: false, mediaSelected: 1, dragging: false };
	it.each([
		[{ key: '=', metaKey: true }, context, 'zoom-in'],
		[{ key: '_', ctrlKey: true }, context, 'zoom-out'],
		[{ key: '0', metaKey: true }, context, 'zoom-reset'],
		[{ key: 'g', metaKey: true }, { ...context, mediaSelected: 2, selectionCount: 2 }, 'group'],
		[{ key: 'g', metaKey: true }, { ...context, oneGroupSelected: true }, 'ungroup'],
		[{ key: 'g', metaKey: true }, context, null],
		[{ key: ' ' }, { ...context, oneBoardNodeSelected: true }, 'open-selected'],
		[{ key: ' ' }, context, 'hand-while-held'],
		[{ key: 'V' }, context, 'select-tool'],
		[{ key: 'h' }, context, 'hand-tool'],
		[{ key: 'F10', shiftKey: true }, context, 'context-menu'],
		[{ key: 'F2' }, context, 'edit'],
		[{ key: 'Enter' }, { ...context, selectionCount: 2 }, null],
		[{ key: 'Escape' }, context, 'clear-selection'],
		[{ key: 'Backspace' }, context, 'remove'],
		[{ key: 'Delete' }, { ...context, selectionCount: 0 }, null],
		[{ key: 'Backspace', inTextField: true }, context, null],
		[{ key: 'Delete' }, { ...context, dragging: true }, null]
	])('%o with %o → %s', (press, keyContext, command) => {
		expect(boardKeyCommand({ inTextField: false, ...press }, keyContext)).toBe(command);
	});

	it('treats inputs, text areas and editable content as text fields', () => {
		expect([{ tagName: 'input' }, { tagName: 'TEXTAREA' }, { tagName: 'DIV', isContentEditable: true }, { tagName: 'BUTTON' }, null].map(isTextField)).toEqual([
			true,
			true,
			true,
			false,
			false
		]);
	});
});
