import { describe, expect, it } from 'vitest';
import {
	addMediaGroups,
	addPlacedNodes,
	addUnsortedNodes,
	boardCanvasLayoutDocument,
	boardMediaIds,
	boardNodeCount,
	freeGridPositions,
	groupMedia,
	moveNodes,
	moveNodesToUnsorted,
	normalizeBoardContent,
	parseBoardContent,
	parseBoardContentText,
	placeUnsortedNode,
	reachableBoards,
	readCanvasLayout,
	rebaseBoardChange,
	removeBoardNodes,
	removeMediaOnly,
	reorderUnsortedNode,
	resolveUnsortedAnchor,
	setNodeText,
	sortByRows,
	ungroupMedia,
	unsortedDropAnchor,
	type BoardContent,
	samePlacedNode,
	type PlacedNode
} from './board-document';

function doc(items: Record<string, unknown>, unsorted?: unknown[]): BoardContent {
	return { version: 1, items, ...(unsorted ? { unsorted } : {}) } as BoardContent;
}

function deepFreeze<T>(value: T): T {
	if (value && typeof value === 'object') {
		for (const key of Object.keys(value)) deepFreeze((value as Record<string, unknown>)[key]);
		Object.freeze(value);
	}
	return value;
}

const plain = (value: unknown) => JSON.parse(JSON.stringify(value));

describe('normalizeBoardContent', () => {
	it.each([
		{
			what: 'a group whose children all fail becomes a media node',
			input: doc({ g: { kind: 'group', x: 1.4, y: 2.6, children: [{ id: 'g', dx: 0, dy: 0 }, { id: 'c', dx: 'a', dy: 0 }, 'x'] } }),
			items: { g: { kind: 'media', id: 'g', x: 1, y: 3 } }
		},
		{
			what: 'a child that is also placed leaves the group; the placed item stays',
			input: doc({ g: { kind: 'group', x: 0, y: 0, children: [{ id: 'm', dx: 1, dy: 1 }, { id: 'k', dx: 2.5, dy: 0 }] }, m: { kind: 'media', x: 5, y: 5 } }),
			items: { g: { kind: 'group', id: 'g', x: 0, y: 0, children: [{ id: 'k', dx: 3, dy: 0 }] }, m: { kind: 'media', id: 'm', x: 5, y: 5 } }
		},
		{
			what: 'a child of an earlier group leaves a later one, emptying it',
			input: doc({ a: { kind: 'group', x: 0, y: 0, children: [{ id: 'k', dx: 1, dy: 1 }] }, b: { kind: 'group', x: 9, y: 9, children: [{ id: 'k', dx: 2, dy: 2 }, { id: 'k', dx: 3, dy: 3 }] } }),
			items: { a: { kind: 'group', id: 'a', x: 0, y: 0, children: [{ id: 'k', dx: 1, dy: 1 }] }, b: { kind: 'media', id: 'b', x: 9, y: 9 } }
		},
		{
			what: 'bad entries go: unknown kind, no coordinates, board without boardId, extra fields',
			input: doc({ a: { kind: 'thing', x: 0, y: 0 }, b: { kind: 'media', x: Infinity, y: 0 }, c: { kind: 'board', x: 0, y: 0 }, d: { kind: 'media', x: 0, y: 0, junk: 1, text: 'no' } }),
			items: { d: { kind: 'media', id: 'd', x: 0, y: 0 } }
		},
		{
			what: 'a 600-character headline is cut to 500; a note without text gets ""',
			input: doc({ h: { kind: 'headline', x: 0, y: 0, text: 'h'.repeat(600) }, n: { kind: 'note', x: 0, y: 0, text: 7 } }),
			items: { h: { kind: 'headline', id: 'h', x: 0, y: 0, text: 'h'.repeat(500) }, n: { kind: 'note', id: 'n', x: 0, y: 0, text: '' } }
		}
	])('$what', ({ input, items }) => {
		expect(plain(normalizeBoardContent(input))).toEqual({ version: 1, items });
	});

	it('keeps unsorted entries that are valid, not placed and not repeated, and omits an empty list', () => {
		const input = doc({ m: { kind: 'media', x: 0, y: 0 } }, [
			{ kind: 'media', id: 'm' },
			{ kind: 'media', id: 'u' },
			{ kind: 'media', id: 'u' },
			{ kind: 'group', id: 'g' },
			{ kind: 'board', id: 'b' },
			{ kind: 'note', id: 'n', text: 'hi' }
		]);
		expect(plain(normalizeBoardContent(input)).unsorted).toEqual([{ kind: 'media', id: 'u' }, { kind: 'note', id: 'n', text: 'hi' }]);
		expect('unsorted' in normalizeBoardContent(doc({}, [{ kind: 'media', id: '' }]))).toBe(false);
	});

	it('never makes a prototype key an id, at any level', () => {
		const items = JSON.parse(
			'{"__proto__":{"kind":"media","x":0,"y":0},"constructor":{"kind":"media","x":0,"y":0},"prototype":{"kind":"media","x":0,"y":0},' +
				'"g":{"kind":"group","x":0,"y":0,"children":[{"id":"__proto__","dx":1,"dy":1},{"id":"k","dx":1,"dy":1}]},' +
				'"b":{"kind":"board","x":0,"y":0,"boardId":"constructor"}}'
		);
		const unsorted = [{ kind: 'media', id: 'prototype' }, { kind: 'board', id: 'x', boardId: '__proto__' }];
		const normal = normalizeBoardContent({ version: 1, items, unsorted });
		expect(Object.keys(normal.items)).toEqual(['g']);
		expect(boardMediaIds(normal)).toEqual(['g', 'k']);
		expect(Object.getPrototypeOf(normal.items)).toBeNull();
		expect(({} as Record<string, unknown>).kind).toBeUndefined();
		const added = addPlacedNodes(normal, [{ id: '__proto__' }, { id: 'constructor', kind: 'note' }]);
		expect(Object.keys(added.items)).toEqual(['g']);
	});

	it.each([
		['null', 'null'],
		['a list', '[]'],
		['version 2', '{"version":2,"items":{}}'],
		['not JSON', '{'],
		['empty', '']
	])('parseBoardContentText of %s is null and the layout read from it is empty', (_what, text) => {
		expect(parseBoardContentText(text)).toBeNull();
		expect(plain(readCanvasLayout({ 'canvas-layout-v1': text }))).toEqual({ version: 1, items: {} });
		expect(plain(parseBoardContent(text))).toEqual({ version: 1, items: {} });
	});
});

describe('counting', () => {
	it('counts media, groups with children, non-media nodes and unsorted entries', () => {
		const content = normalizeBoardContent(
			doc(
				{
					m: { kind: 'media', x: 0, y: 0 },
					g: { kind: 'group', x: 0, y: 0, children: [{ id: 'c1', dx: 0, dy: 0 }, { id: 'c2', dx: 0, dy: 0 }] },
					h: { kind: 'headline', x: 0, y: 0, text: '' },
					b: { kind: 'board', x: 0, y: 0, boardId: 'B' }
				},
				[{ kind: 'media', id: 'u' }, { kind: 'note', id: 'n', text: '' }]
			)
		);
		expect(boardMediaIds(content)).toEqual(['m', 'g', 'c1', 'c2', 'u']);
		expect(boardNodeCount(content)).toBe(8);
	});
});

describe('addMediaGroups', () => {
	it.each([
		[1, { dx: 170, dy: 0 }],
		[5, { dx: 850, dy: 0 }],
		[6, { dx: 0, dy: 120 }]
	])('gives the %i-th new child the offset %o', (n, offset) => {
		const ids = Array.from({ length: n + 1 }, (_, index) => `m${index}`);
		const result = addMediaGroups(emptyFrozen(), [ids]);
		const group = result.items.m0;
		expect(group).toMatchObject({ kind: 'group', x: 0, y: 0 });
		expect(group.kind === 'group' && group.children[n - 1]).toEqual({ id: `m${n}`, ...offset });
	});

	it('turns a plain media of the same list into a group with the new id first', () => {
		const start = deepFreeze(doc({ a: { kind: 'media', id: 'a', x: 340, y: 120 } }));
		const result = addMediaGroups(start, [['a', 'b'], ['c']]);
		expect(plain(result.items)).toEqual({
			a: { kind: 'group', id: 'a', x: 340, y: 120, children: [{ id: 'b', dx: 170, dy: 0 }] },
			c: { kind: 'media', id: 'c', x: 0, y: 0 }
		});
		expect(addMediaGroups(result, [['b', 'a']])).toEqual(result);
	});
});

function emptyFrozen(): BoardContent {
	return deepFreeze(doc({}));
}

describe('freeGridPositions', () => {
	// (-80, -55) rounds into (0, 0), (160, 10) into (1, 0) and (420, 59) into (2, 0).
	it('skips cells that items round into, negative and fractional ones too', () => {
		const content = normalizeBoardContent(
			doc({ a: { kind: 'media', x: 160, y: 10 }, b: { kind: 'media', x: -80, y: -55 }, c: { kind: 'media', x: 420, y: 59 } })
		);
		const positions = freeGridPositions(content);
		const first = Array.from({ length: 4 }, () => positions.next().value);
		expect(first).toEqual([
			{ x: 510, y: 0 },
			{ x: 680, y: 0 },
			{ x: 850, y: 0 },
			{ x: 0, y: 120 }
		]);
	});
});

describe('the Unsorted anchor', () => {
	const list = ['a', 'b', 'c', 'd'].map((id) => ({ kind: 'media' as const, id }));
	it.each([
		{ what: 'before an entry that stays', index: 2, excluded: null, later: list, expected: 2 },
		{ what: 'follows its entry when others land before it', index: 2, excluded: null, later: [{ kind: 'media' as const, id: 'z' }, ...list], expected: 3 },
		{ what: 'falls back to the index when its entry went', index: 2, excluded: null, later: list.filter((e) => e.id !== 'c'), expected: 2 },
		{ what: 'clamps the fallback to the list', index: 3, excluded: null, later: list.slice(0, 2), expected: 2 },
		{ what: 'at the end stays at the end', index: 99, excluded: null, later: [...list, { kind: 'media' as const, id: 'e' }], expected: 5 },
		{ what: 'counts without the dragged entry', index: 1, excluded: 'a', later: list, expected: 1 }
	])('$what', ({ index, excluded, later, expected }) => {
		const anchor = unsortedDropAnchor(list, index, excluded);
		expect(resolveUnsortedAnchor(later, anchor, excluded)).toBe(expected);
	});
});

describe('rebaseBoardChange', () => {
	const before = doc({ a: { kind: 'media', x: 0, y: 0 }, h: { kind: 'headline', x: 0, y: 0, text: 'old' } });

	it('lays changed fields over the current document and keeps the others', () => {
		const after = doc({ a: { kind: 'media', x: 50, y: 0 }, h: { text: 'old', y: 0, x: 0, kind: 'headline' }, n: { kind: 'note', x: 1, y: 1, text: '' } });
		const current = deepFreeze(
			doc({ a: { kind: 'media', x: 0, y: 70 }, h: { kind: 'headline', x: 0, y: 0, text: 'theirs' } }, [{ kind: 'media', id: 'u' }])
		);
		const rebase = rebaseBoardChange(before, after);
		expect(plain(rebase(current))).toEqual({
			version: 1,
			items: {
				a: { kind: 'media', id: 'a', x: 50, y: 70 },
				h: { kind: 'headline', id: 'h', x: 0, y: 0, text: 'theirs' },
				n: { kind: 'note', id: 'n', x: 1, y: 1, text: '' }
			},
			unsorted: [{ kind: 'media', id: 'u' }]
		});
		expect(rebase.dropped).toBe(false);
	});

	it('drops the whole change and says so when a changed node vanished', () => {
		const after = doc({ a: { kind: 'media', x: 50, y: 0 }, h: { kind: 'headline', x: 9, y: 0, text: 'old' } });
		const current = doc({ h: { kind: 'headline', x: 0, y: 0, text: 'old' } });
		const rebase = rebaseBoardChange(before, after);
		expect(plain(rebase(current))).toEqual(plain(normalizeBoardContent(current)));
		expect(rebase.dropped).toBe(true);
	});

	it('does not place a node that the current document holds in Unsorted', () => {
		const after = doc({ ...before.items, n: { kind: 'note', x: 1, y: 1, text: 'x' } });
		const current = doc(before.items, [{ kind: 'note', id: 'n', text: 'x' }]);
		const result = rebaseBoardChange(before, after)(current);
		expect(Object.keys(result.items)).toEqual(['a', 'h']);
		expect(result.unsorted).toEqual([{ kind: 'note', id: 'n', text: 'x' }]);
	});

	describe('keeps what another client added meanwhile', () => {
		const grouped = doc({ g: { kind: 'group', x: 100, y: 0, children: [{ id: 'c1', dx: 170, dy: 0 }] } });
		it.each([
			{
				what: 'a child added to a group this client ungrouped goes to Unsorted',
				before: grouped,
				after: ungroupMedia(grouped, 'g'),
				current: doc({ g: { kind: 'group', x: 100, y: 0, children: [{ id: 'c1', dx: 170, dy: 0 }, { id: 'c2', dx: 340, dy: 0 }] } }),
				items: { g: { kind: 'media', id: 'g', x: 100, y: 0 }, c1: { kind: 'media', id: 'c1', x: 270, y: 0 } },
				unsorted: [{ kind: 'media', id: 'c2' }]
			},
			{
				what: 'a child added to a group that this change regrouped stays in it',
				before: doc({ a: { kind: 'media', x: 0, y: 0 }, b: { kind: 'media', x: 170, y: 0 } }),
				after: groupMedia(doc({ a: { kind: 'media', x: 0, y: 0 }, b: { kind: 'media', x: 170, y: 0 } }), 'a', ['b']),
				current: doc({ a: { kind: 'group', x: 0, y: 0, children: [{ id: 'r', dx: 5, dy: 5 }] }, b: { kind: 'media', x: 170, y: 0 } }),
				items: { a: { kind: 'group', id: 'a', x: 0, y: 0, children: [{ id: 'b', dx: 170, dy: 0 }, { id: 'r', dx: 5, dy: 5 }] } },
				unsorted: undefined
			}
		])('$what', ({ before: from, after, current, items, unsorted }) => {
			const rebase = rebaseBoardChange(from, after);
			const result = plain(rebase(current));
			expect(rebase.dropped).toBe(false);
			expect(result.items).toEqual(items);
			expect(result.unsorted).toEqual(unsorted);
		});
	});
});

describe('removeMediaOnly', () => {
	const board = () =>
		deepFreeze(
			doc(
				{
					s: { kind: 'group', x: 100, y: 50, children: [{ id: 'mine1', dx: 170, dy: 0 }, { id: 'mine2', dx: 340, dy: 120 }] },
					g: { kind: 'group', x: 0, y: 240, children: [{ id: 's2', dx: 170, dy: 0 }] },
					s3: { kind: 'media', x: 0, y: 500 },
					n: { kind: 'note', x: 0, y: 600, text: 's' }
				},
				[{ kind: 'media', id: 's4' }, { kind: 'media', id: 'mine3' }]
			)
		);
	it('removes a sample anchor, a sample child, a placed sample and an Unsorted one, and keeps the rest where it was', () => {
		const result = plain(removeMediaOnly(board(), ['s', 's2', 's3', 's4', 'n']));
		expect(result.items).toEqual({
			g: { kind: 'media', id: 'g', x: 0, y: 240 },
			n: { kind: 'note', id: 'n', x: 0, y: 600, text: 's' },
			mine1: { kind: 'group', id: 'mine1', x: 270, y: 50, children: [{ id: 'mine2', dx: 170, dy: 120 }] }
		});
		expect(result.unsorted).toEqual([{ kind: 'media', id: 'mine3' }]);
		expect(boardMediaIds(removeMediaOnly(board(), ['s']))).toEqual(expect.arrayContaining(['mine1', 'mine2', 'g', 's2', 's3', 's4', 'mine3']));
	});
	it('turns a group whose only other member stays into that media at its own place', () => {
		const result = removeMediaOnly(doc({ s: { kind: 'group', x: 0, y: 0, children: [{ id: 'm', dx: 170, dy: 120 }] } }), ['s']);
		expect(plain(result).items).toEqual({ m: { kind: 'media', id: 'm', x: 170, y: 120 } });
	});
});

describe('reachableBoards', () => {
	const boards: Record<string, BoardContent> = {
		A: doc({ b: { kind: 'board', x: 0, y: 0, boardId: 'B' } }),
		B: doc({ c: { kind: 'board', x: 0, y: 0, boardId: 'C' } }, [{ kind: 'board', id: 'u', boardId: 'A' }]),
		C: doc({ a: { kind: 'board', x: 0, y: 0, boardId: 'A' }, d: { kind: 'board', x: 0, y: 0, boardId: 'D' } })
	};
	it('follows a cycle without looping and leaves the start out', async () => {
		expect([...(await reachableBoards('A', (id) => boards[id] ?? null))]).toEqual(['B', 'C', 'D']);
	});
	it('stops at the limit', async () => {
		const chain = (id: string) => doc({ n: { kind: 'board', x: 0, y: 0, boardId: String(Number(id) + 1) } });
		expect((await reachableBoards('0', chain, 200)).size).toBe(200);
		expect((await reachableBoards('0', async (id) => (Number(id) < 5 ? chain(id) : null), 200)).size).toBe(5);
	});
});

describe('operations on frozen documents', () => {
	const start = () =>
		deepFreeze(
			doc(
				{
					m1: { kind: 'media', id: 'm1', x: 0, y: 0 },
					m2: { kind: 'media', id: 'm2', x: 170, y: 0 },
					g: { kind: 'group', id: 'g', x: 340, y: 0, children: [{ id: 'k', dx: 10, dy: 20 }] },
					h: { kind: 'headline', id: 'h', x: 0, y: 120, text: 'hi' }
				},
				[{ kind: 'media', id: 'u1' }, { kind: 'note', id: 'u2', text: 'n' }]
			)
		);
	it.each([
		{ what: 'groupMedia', run: (d: BoardContent) => groupMedia(d, 'm1', ['m2', 'h', 'zz']), check: (r: BoardContent) => expect(r.items.m1).toEqual({ kind: 'group', id: 'm1', x: 0, y: 0, children: [{ id: 'm2', dx: 170, dy: 0 }] }) },
		{ what: 'ungroupMedia', run: (d: BoardContent) => ungroupMedia(d, 'g'), check: (r: BoardContent) => expect(r.items.k).toEqual({ kind: 'media', id: 'k', x: 350, y: 20 }) },
		{ what: 'removeBoardNodes', run: (d: BoardContent) => removeBoardNodes(d, ['k', 'u1', 'm1']), check: (r: BoardContent) => expect(plain(r)).toMatchObject({ items: { g: { kind: 'media' } }, unsorted: [{ id: 'u2' }] }) },
		{ what: 'addPlacedNodes', run: (d: BoardContent) => addPlacedNodes(d, [{ id: 'n1', kind: 'note' }, { id: 'n2' }, { id: 'm1', x: 5, y: 5 }]), check: (r: BoardContent) => expect([r.items.n1, r.items.n2, r.items.m1]).toEqual([{ kind: 'note', id: 'n1', x: 510, y: 0, text: '' }, { kind: 'media', id: 'n2', x: 680, y: 0 }, { kind: 'media', id: 'm1', x: 0, y: 0 }]) },
		{ what: 'addUnsortedNodes', run: (d: BoardContent) => addUnsortedNodes(d, [{ id: 'b', kind: 'board', boardId: 'B' }, { id: 'k' }]), check: (r: BoardContent) => expect(r.unsorted?.at(-1)).toEqual({ kind: 'board', id: 'b', boardId: 'B' }) },
		{ what: 'moveNodes', run: (d: BoardContent) => moveNodes(d, [{ id: 'm1', x: 10.4, y: 0 }, { id: 'k', x: 1, y: 1 }]), check: (r: BoardContent) => expect(r.items.m1).toEqual({ kind: 'media', id: 'm1', x: 10, y: 0 }) },
		{ what: 'placeUnsortedNode', run: (d: BoardContent) => placeUnsortedNode(d, 'u2', 5, 6), check: (r: BoardContent) => expect([r.items.u2, r.unsorted?.length]).toEqual([{ kind: 'note', id: 'u2', x: 5, y: 6, text: 'n' }, 1]) },
		{ what: 'moveNodesToUnsorted', run: (d: BoardContent) => moveNodesToUnsorted(d, ['g', 'h', 'g'], 1), check: (r: BoardContent) => expect(r.unsorted?.map((e) => e.id)).toEqual(['u1', 'g', 'k', 'h', 'u2']) },
		{ what: 'reorderUnsortedNode', run: (d: BoardContent) => reorderUnsortedNode(d, 'u1', 9), check: (r: BoardContent) => expect(r.unsorted?.map((e) => e.id)).toEqual(['u2', 'u1']) },
		{ what: 'setNodeText', run: (d: BoardContent) => setNodeText(setNodeText(d, 'h', 'x'.repeat(600)), 'u2', 'new'), check: (r: BoardContent) => expect([(r.items.h as { text: string }).text.length, r.unsorted?.[1]]).toEqual([500, { kind: 'note', id: 'u2', text: 'new' }]) }
	])('$what', ({ run, check }) => {
		const input = start();
		const copy = plain(input);
		check(run(input));
		expect(plain(input)).toEqual(copy);
	});

	it('a document in normal form is its own normal form, and stays untouched by operations', () => {
		const normal = normalizeBoardContent({ items: { m1: { kind: 'media', x: 1.4, y: 2 } } });
		expect(normalizeBoardContent(normal)).toBe(normal);
		const moved = moveNodes(normal, [{ id: 'm1', x: 30, y: 40 }]);
		expect(normalizeBoardContent(moved)).toBe(moved);
		expect(moved.items.m1).toEqual({ kind: 'media', id: 'm1', x: 30, y: 40 });
		expect(normal.items.m1).toEqual({ kind: 'media', id: 'm1', x: 1, y: 2 });
		// A look-alike from outside is normalised all the same.
		const raw = JSON.parse(JSON.stringify(normal));
		expect(normalizeBoardContent(raw)).not.toBe(raw);
	});

	it('moveNodes returns the same document when nothing moves', () => {
		const input = start();
		expect(moveNodes(input, [{ id: 'm1', x: 0.2, y: 0 }, { id: 'nope', x: 1, y: 1 }])).toBe(input);
	});

	it('a board node without boardId fails', () => {
		expect(() => addPlacedNodes(start(), [{ id: 'b', kind: 'board' }])).toThrow('Board nodes require boardId');
	});

	it('sortByRows orders by rounded rows then x, unplaced last', () => {
		expect(sortByRows(['zz', 'h', 'g', 'm1', 'm2'], start(), 120)).toEqual(['m1', 'm2', 'g', 'h', 'zz']);
	});

	it('the layout seam removes a media, a group with its children, or a child, and keeps text as text', () => {
		const text = JSON.stringify(start());
		const removal = boardCanvasLayoutDocument.removeMedia(text, 'g');
		expect(removal?.removedIds).toEqual(['g', 'k']);
		expect(Object.keys(JSON.parse(removal?.layout as string).items)).toEqual(['m1', 'm2', 'h']);
		expect(boardCanvasLayoutDocument.removeMedia(text, 'absent')).toBeNull();
		expect(boardCanvasLayoutDocument.removeMedia(start(), 'k')?.layout).toMatchObject({ items: { g: { kind: 'media' } } });
	});
});

describe('samePlacedNode', () => {
	const group = (children: { id: string; dx: number; dy: number }[]): PlacedNode => ({ kind: 'group', id: 'g', x: 0, y: 0, children });
	it.each([
		['equal media', { kind: 'media', id: 'm', x: 1, y: 2 }, { kind: 'media', id: 'm', x: 1, y: 2 }, true],
		['a moved node', { kind: 'media', id: 'm', x: 1, y: 2 }, { kind: 'media', id: 'm', x: 1, y: 3 }, false],
		['another text', { kind: 'note', id: 'n', x: 0, y: 0, text: 'a' }, { kind: 'note', id: 'n', x: 0, y: 0, text: 'b' }, false],
		['a note turned headline', { kind: 'note', id: 'n', x: 0, y: 0, text: 'a' }, { kind: 'headline', id: 'n', x: 0, y: 0, text: 'a' }, false],
		['another board', { kind: 'board', id: 't', x: 0, y: 0, boardId: 'b1' }, { kind: 'board', id: 't', x: 0, y: 0, boardId: 'b2' }, false],
		['equal groups', group([{ id: 'a', dx: 5, dy: 0 }]), group([{ id: 'a', dx: 5, dy: 0 }]), true],
		['a child moved in its group', group([{ id: 'a', dx: 5, dy: 0 }]), group([{ id: 'a', dx: 6, dy: 0 }]), false],
		['a child fewer', group([{ id: 'a', dx: 5, dy: 0 }, { id: 'b', dx: 10, dy: 0 }]), group([{ id: 'a', dx: 5, dy: 0 }]), false],
		['children in another order', group([{ id: 'a', dx: 5, dy: 0 }, { id: 'b', dx: 5, dy: 0 }]), group([{ id: 'b', dx: 5, dy: 0 }, { id: 'a', dx: 5, dy: 0 }]), false]
	] as [string, PlacedNode, PlacedNode, boolean][])('%s', (_name, a, b, expected) => {
		expect(samePlacedNode(a, b)).toBe(expected);
		expect(samePlacedNode(b, a)).toBe(expected);
	});
});
