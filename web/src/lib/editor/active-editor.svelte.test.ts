import { describe, expect, it } from 'vitest';
import { resetInterfaceState } from '$lib/api/record-stores.svelte';
import { subviewManager } from '$lib/frame/subview-manager.svelte';
import {
	editorGeneration,
	readActiveEditor,
	registerActiveEditor,
	selectInActiveEditor,
	type ActiveEditorAdapter
} from './active-editor-registry';
import { editorSelection } from './editor-selection.svelte';

function adapter(read: ActiveEditorAdapter['read'] = () => null): ActiveEditorAdapter & { selected: string[][] } {
	const selected: string[][] = [];
	return { selected, read, select: (ids) => void selected.push(ids) };
}

describe('activeEditorRegistry', () => {
	it('keeps a later editor when an earlier one unregisters, without a bump', async () => {
		const a = adapter();
		const b = adapter(() => ({ entityType: 'board', id: 'b', revision: 3, selectedIds: [], pendingEdits: false }));
		const unregisterA = registerActiveEditor(a);
		const unregisterB = registerActiveEditor(b);
		const before = editorGeneration();
		unregisterA();
		expect(editorGeneration()).toBe(before);
		expect(readActiveEditor()?.id).toBe('b');
		await selectInActiveEditor(['x']);
		expect(b.selected).toEqual([['x']]);
		unregisterB();
		expect(editorGeneration()).toBe(before + 1);
		expect(readActiveEditor()).toBeNull();
		await expect(selectInActiveEditor(['x'])).rejects.toThrow('Open an editor before selecting content');
	});

	it('reads null when the editor returns nothing, and lets its refusals through', async () => {
		const unregister = registerActiveEditor({
			read: () => undefined,
			select: () => {
				throw new Error('Selection is not in the open story');
			}
		});
		expect(readActiveEditor()).toBeNull();
		await expect(selectInActiveEditor(['x'])).rejects.toThrow('Selection is not in the open story');
		unregister();
	});
});

describe('editorSelection', () => {
	const state = () => [editorSelection.slotId, editorSelection.blockId, editorSelection.stackId];

	it('clears the innermost level first, three calls clear everything', () => {
		editorSelection.selectSlot('slot', 'block', 'stack');
		expect(editorSelection.isSelected('block')).toBe(true);
		editorSelection.deselectInnermost();
		expect(state()).toEqual([null, 'block', 'stack']);
		editorSelection.deselectInnermost();
		expect(state()).toEqual([null, null, 'stack']);
		editorSelection.deselectInnermost();
		expect(state()).toEqual([null, null, null]);
		expect(editorSelection.isSelected('stack')).toBe(false);
	});

	it('keeps the stack on a block selection and drops slot and block on a stack selection', () => {
		editorSelection.selectSlot('slot', 'block', 'stack');
		editorSelection.selectBlock('other');
		expect(state()).toEqual([null, 'other', 'stack']);
		editorSelection.selectStack('s2');
		expect(state()).toEqual([null, null, 's2']);
	});

	it('bumps the generation on every operation, even when nothing changes', () => {
		const operations = [
			() => editorSelection.selectSlot('slot', 'block', 'stack'),
			() => editorSelection.selectSlot('slot', 'block', 'stack'),
			() => editorSelection.selectBlock('block'),
			() => editorSelection.selectBlock('block'),
			() => editorSelection.selectStack('stack'),
			() => editorSelection.clearSelection(),
			() => editorSelection.clearSelection(),
			() => editorSelection.deselectInnermost()
		];
		for (const operation of operations) {
			const before = editorGeneration();
			operation();
			expect(editorGeneration()).toBe(before + 1);
		}
	});

	it('is cleared by an interface reset and when a side panel closes', () => {
		editorSelection.selectSlot('slot', 'block', 'stack');
		resetInterfaceState();
		expect(state()).toEqual([null, null, null]);
		editorSelection.selectBlock('block');
		subviewManager.open({ kind: 'settings', title: 'Settings' });
		subviewManager.close();
		expect(state()).toEqual([null, null, null]);
	});
});
