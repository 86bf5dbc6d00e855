import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { BoardDocStore, editorSessionChanged } from './board-doc-store.svelte';
import { addPlacedNodes, emptyBoardContent, moveNodes, type BoardContent } from './board-document';
import type { BoardRecord } from './board-repository';

function board(version: number, content: BoardContent = emptyBoardContent(), id = 'b1'): BoardRecord {
	return { id, uid: 'u', name: 'B', type: 'planning', version, archivedAt: null, content };
}

function deferred() {
	let resolve!: () => void;
	const promise = new Promise<void>((done) => (resolve = done));
	return { promise, resolve };
}

describe('boardDocStore', () => {
	it.each([
		{ what: 'a lower version does not replace', stored: 7, incoming: 6, force: false, kept: 'stored' },
		{ what: 'a forced lower version replaces', stored: 7, incoming: 6, force: true, kept: 'incoming' },
		{ what: 'an equal version replaces', stored: 7, incoming: 7, force: false, kept: 'incoming' },
		{ what: 'a higher version replaces', stored: 7, incoming: 8, force: false, kept: 'incoming' }
	])('$what', ({ stored, incoming, force, kept }) => {
		const store = new BoardDocStore();
		const first = board(stored);
		const second = board(incoming);
		store.storeBoard(first);
		store.storeBoard(second, force);
		expect(store.get('b1')).toBe(kept === 'stored' ? first : second);
	});

	it.each([
		{ what: 'content', change: (record: BoardRecord) => (record.content = addPlacedNodes(record.content, [{ id: 'n', x: 0, y: 0 }])) },
		{ what: 'version', change: (record: BoardRecord) => (record.version = 2) }
	])('hands derived readers a new record after its $what changed in place', ({ change }) => {
		const store = new BoardDocStore();
		const stored = board(1);
		store.storeBoard(stored);
		const seen: BoardRecord[] = [];
		const stop = $effect.root(() => {
			const projected = $derived(store.projectedBoard('b1'));
			$effect(() => {
				if (projected) seen.push(projected);
			});
		});
		flushSync();
		change(stored);
		store.touch(stored);
		flushSync();
		stop();
		expect(seen).toHaveLength(2);
		expect(seen[1]).not.toBe(seen[0]);
		expect(seen[1]).toEqual(stored);
	});

	it('lays the pending changes over a record once until the queue or the record changes', async () => {
		const store = new BoardDocStore();
		const stored = board(1, addPlacedNodes(emptyBoardContent(), [{ id: 'n', x: 0, y: 0 }]));
		store.storeBoard(stored);
		const gate = deferred();
		let laid = 0;
		const move = (content: BoardContent) => ((laid += 1), moveNodes(content, [{ id: 'n', x: 50, y: 0 }]));
		const pending = store.enqueueBoardChange([{ key: 'b1', apply: move }], () => gate.promise);
		const first = store.projectedBoard('b1');
		expect(store.projectedBoard('b1')).toBe(first);
		expect(laid).toBe(1);

		stored.content = addPlacedNodes(stored.content, [{ id: 'm', x: 9, y: 9 }]);
		store.touch(stored);
		expect(store.projectedBoard('b1')?.content.items).toMatchObject({ n: { x: 50 }, m: { x: 9 } });
		const replaced = board(2, stored.content);
		store.storeBoard(replaced);
		expect(store.projectedBoard('b1')).toMatchObject({ version: 2, content: { items: { n: { x: 50 } } } });
		expect(laid).toBe(3);

		gate.resolve();
		await pending;
		expect(store.projectedBoard('b1')).toBe(replaced);
	});

	it('projects pending changes in queue order and drops each when its task ends', async () => {
		const store = new BoardDocStore();
		const stored = board(1);
		store.storeBoard(stored);
		const gates = [deferred(), deferred()];
		const order: string[] = [];
		const add = (content: BoardContent) => addPlacedNodes(content, [{ id: 'n', x: 0, y: 0 }]);
		const move = (content: BoardContent) => moveNodes(content, [{ id: 'n', x: 50, y: 0 }]);
		const first = store.enqueueBoardChange([{ key: 'b1', apply: add }], async () => {
			order.push('first starts');
			await gates[0].promise;
			order.push('first ends');
		});
		const second = store.enqueueBoardChange([{ key: 'b1', apply: move }, { key: 'other', apply: () => emptyBoardContent() }], async () => {
			order.push('second starts');
			await gates[1].promise;
			throw new Error('refused');
		});
		expect(store.projectedBoard('b1')?.content.items.n).toEqual({ kind: 'media', id: 'n', x: 50, y: 0 });
		expect(store.hasPendingBoardChange('b1')).toBe(true);
		await Promise.resolve();
		expect(order).toEqual(['first starts']);
		gates[0].resolve();
		await first;
		expect(order).toEqual(['first starts', 'first ends', 'second starts']);
		gates[1].resolve();
		await expect(second).rejects.toThrow('refused');
		expect(store.projectedBoard('b1')).toBe(stored);
		expect(store.hasPendingBoardChange('b1')).toBe(false);
	});

	it('fails tasks of a cleared queue with "Editor session changed" and forgets its boards', async () => {
		const store = new BoardDocStore();
		store.storeBoard(board(1));
		const gate = deferred();
		const running = store.enqueueBoardChange([], () => gate.promise);
		const waiting = store.enqueueBoardChange([{ key: 'b1', apply: (content) => content }], async () => 'ran');
		const refused = expect(waiting).rejects.toThrow(editorSessionChanged);
		await Promise.resolve();
		store.clearBoardDocs();
		expect(store.get('b1')).toBeUndefined();
		expect(store.hasPendingBoardChange('b1')).toBe(false);
		await expect(store.enqueueBoardChange([], async () => 'after')).resolves.toBe('after');
		gate.resolve();
		await running;
		await refused;
	});
});
