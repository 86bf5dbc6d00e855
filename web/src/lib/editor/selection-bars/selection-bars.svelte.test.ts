import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const pushed = vi.hoisted(() => [] as Array<{ name: string; payload?: Record<string, unknown> }>);
vi.mock('$lib/content/action-engine', () => ({
	pushAction: async (record: { name: string }) => {
		pushed.push(record);
		return { id: 'processed' };
	}
}));
import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { recordStores, storeReset, storeStack } from '$lib/api/record-stores.svelte';
import type { StackRecord } from '$lib/api/records';
import { topBarRegistry } from '$lib/frame/top-bar-registry.svelte';
import { toasts } from '$lib/toasts';
import type { UploadItem } from '$lib/uploads/upload-types';
import { uploadDrafts } from '$lib/uploads/upload-drafts.svelte';
import { editorSelection } from '../editor-selection.svelte';
import BlockSelectionBar from './BlockSelectionBar.svelte';
import MobileCropSetting from './MobileCropSetting.svelte';
import ObjectSelectionHarness from './testing/ObjectSelectionHarness.svelte';
import SelectionBarsHarness from './testing/SelectionBarsHarness.svelte';
import SlotSelectionBar from './SlotSelectionBar.svelte';

class QuietResizeObserver {
	observe() {}
	disconnect() {}
}

beforeEach(() => {
	vi.stubGlobal('ResizeObserver', QuietResizeObserver);
});

afterEach(() => {
	pushed.length = 0;
	storeReset();
	uploadDrafts.reset();
	vi.restoreAllMocks();
	editorSelection.clearSelection();
	topBarRegistry.reset();
	document.body.innerHTML = '';
	vi.unstubAllGlobals();
});

function story(slots: Array<Record<string, unknown>>, extra: Partial<StackRecord> = {}): StackRecord {
	return {
		id: 'story1',
		type: 'story',
		contentDraft: { blocks: [{ id: 'block1', type: 'grid', slots: slots as never, composition: { slots: slots.map(() => ({ gridColumnStart: 1, gridColumnEnd: 13 })) } }] },
		...extra
	} as StackRecord;
}

/** Stores the stack, puts the slot's element on the page and selects it. */
function selectSlot(stack: StackRecord, slotId: string) {
	storeStack(stack);
	const element = document.createElement('div');
	element.dataset.slotId = slotId;
	document.body.append(element);
	editorSelection.selectSlot(slotId, 'block1', stack.id);
}

describe('story slot bar', () => {
	it('removes the only empty slot by removing its block, and clears the selection', async () => {
		selectSlot(story([{ id: 'slot1', type: 'empty' }]), 'slot1');
		render(SlotSelectionBar, { slotId: 'slot1', blockId: 'block1' });
		await fireEvent.click(await screen.findByRole('button', { name: 'Remove slot' }));
		expect(pushed).toEqual([expect.objectContaining({ name: 'block.remove', payload: { stackId: 'story1', blockId: 'block1' } })]);
		expect(editorSelection.slotId).toBeNull();
	});

	it('clears one level with its close button, and the whole selection with Escape', async () => {
		selectSlot(story([{ id: 's1', type: 'media', primaryMediaId: 'm1', mediaIds: ['m1'] }]), 's1');
		const bar = render(SlotSelectionBar, { props: { slotId: 's1', blockId: 'block1' } });
		await fireEvent.click(await screen.findByRole('button', { name: 'Clear selection' }));
		expect([editorSelection.slotId, editorSelection.blockId, editorSelection.stackId]).toEqual([null, 'block1', 'story1']);
		bar.unmount();

		editorSelection.selectSlot('s1', 'block1', 'story1');
		render(SlotSelectionBar, { props: { slotId: 's1', blockId: 'block1' } });
		await screen.findByRole('button', { name: 'Clear selection' });
		await fireEvent.keyDown(window, { key: 'Escape' });
		expect([editorSelection.slotId, editorSelection.blockId, editorSelection.stackId]).toEqual([null, null, null]);
	});

	it('holds Remove while uploads into slots run, but not for fast-pass uploads', async () => {
		selectSlot(story([{ id: 'slot1', type: 'empty' }, { id: 'slot2', type: 'empty' }]), 'slot1');
		uploadDrafts.set({ id: 'up1', uploadDraft: { id: 'up1', slotId: 'slot2', fastPass: true } } as unknown as UploadItem);
		render(SlotSelectionBar, { slotId: 'slot1', blockId: 'block1' });
		const remove = await screen.findByRole('button', { name: 'Remove slot' });
		expect(remove).not.toHaveAttribute('aria-disabled');
		uploadDrafts.set({ id: 'up2', uploadDraft: { id: 'up2', slotId: 'slot2', fastPass: false } } as unknown as UploadItem);
		await vi.waitFor(() => expect(remove).toHaveAttribute('aria-disabled', 'true'));
		await fireEvent.click(remove);
		expect(pushed).toEqual([]);
	});

	it('saves the audio settings it opened with, changed, and confirms', async () => {
		recordStores.media.audio1 = { id: 'audio1', type: 'audio' };
		selectSlot(story([{ id: 'slot1', type: 'media', primaryMediaId: 'audio1', mediaIds: ['audio1'], properties: { volume: '40', loop: '0' } }]), 'slot1');
		const success = vi.spyOn(toasts, 'success');
		render(SlotSelectionBar, { slotId: 'slot1', blockId: 'block1' });
		await fireEvent.click(await screen.findByRole('button', { name: 'Audio Settings' }));
		expect(screen.getByRole('slider', { name: 'Volume' })).toHaveValue('40');
		expect(screen.getByRole('switch', { name: 'Loop' })).not.toBeChecked();
		await fireEvent.click(screen.getByRole('switch', { name: 'Ambient' }));
		await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
		await vi.waitFor(() => expect(success).toHaveBeenCalledWith('Audio settings saved'));
		expect(pushed).toEqual([
			expect.objectContaining({ name: 'slot.set-audio-properties', payload: { slotId: 'slot1', stackId: 'story1', volume: 40, autoplay: false, loop: false, ambient: true } })
		]);
	});

	it('cycles the text alignment from its default and sends the previous value', async () => {
		selectSlot(story([{ id: 'slot1', type: 'text', text: '<p>a</p>' }]), 'slot1');
		render(SlotSelectionBar, { slotId: 'slot1', blockId: 'block1' });
		await fireEvent.click(await screen.findByRole('button', { name: 'Adjust Text Alignment' }));
		expect(pushed[0].payload).toEqual({ property: 'alignment', value: 'right', previousValue: undefined, slotId: 'slot1', stackId: 'story1' });
	});
});

describe('the bars of the open editor', () => {
	// The formatting toolbar of a text slot opens just above the selected words, where a
	// story's slot bar stands over its text.
	it("take the story and space bar away while a text slot's toolbar shows, and keep the page bar", async () => {
		selectSlot(story([{ id: 'slot1', type: 'text', text: '<p>Boats come in at dawn</p>' }]), 'slot1');
		for (const mode of ['issue', 'space'] as const) {
			const bars = render(SelectionBarsHarness, { mode, stackId: 'story1' });
			await screen.findByRole('toolbar', { name: 'Slot' });
			topBarRegistry.isTextSlotEditing = true;
			await vi.waitFor(() => expect(screen.queryByRole('toolbar', { name: 'Slot' })).toBeNull());
			expect(screen.queryByRole('toolbar', { name: 'Composition' })).toBeNull();
			topBarRegistry.isTextSlotEditing = false;
			await screen.findByRole('toolbar', { name: 'Slot' });
			bars.unmount();
		}

		topBarRegistry.isTextSlotEditing = true;
		render(SelectionBarsHarness, { mode: 'page', stackId: 'story1' });
		expect(await screen.findByRole('toolbar', { name: 'Slot' })).toBeInTheDocument();
	});
});

describe('block bar', () => {
	function spaceStack(slotCount: number): StackRecord {
		return {
			id: 'space1',
			type: 'space',
			contentDraft: { blocks: [] },
			spaceBlock: { id: 'spaceBlock', type: 'story', slots: Array.from({ length: slotCount }, (_, index) => ({ id: `s${index}`, type: 'empty' })) }
		} as unknown as StackRecord;
	}

	it('adds a slot to the space block for the selected stack only', async () => {
		storeStack(spaceStack(2));
		editorSelection.selectBlock('spaceBlock');
		render(BlockSelectionBar, { blockId: 'spaceBlock', stackId: 'space1' });
		await fireEvent.click(screen.getByRole('button', { name: 'Add slot' }));
		expect(pushed).toEqual([]);
		editorSelection.selectStack('story9');
		await fireEvent.click(screen.getByRole('button', { name: 'Add slot' }));
		expect(pushed).toEqual([expect.objectContaining({ name: 'stack.add-slot-to-space-block', payload: { stackId: 'story9' } })]);
		expect(screen.queryByRole('button', { name: 'Remove block' })).toBeNull();
	});

	it('removes a grid block and clears the selection', async () => {
		storeStack(story([{ id: 'slot1', type: 'empty' }]));
		editorSelection.selectBlock('block1');
		render(BlockSelectionBar, { blockId: 'block1', stackId: 'story1' });
		await fireEvent.click(screen.getByRole('button', { name: 'Remove block' }));
		expect(pushed).toEqual([expect.objectContaining({ name: 'block.remove', payload: { blockId: 'block1', stackId: 'story1' } })]);
		expect(editorSelection.blockId).toBeNull();
	});
});

describe('object selection control', () => {
	it('asks before removing when there is a message, and keeps clicks from the object below', async () => {
		const onaction = vi.fn();
		const below = vi.fn();
		render(ObjectSelectionHarness, { allowRemove: true, allowMoveForward: true, move: 'x', removeMessage: 'Remove this slot?', onaction, onbelow: below });
		await fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
		expect(onaction).not.toHaveBeenCalled();
		expect(screen.getByText('Remove this slot?')).toBeInTheDocument();
		await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
		expect(screen.queryByText('Remove this slot?')).toBeNull();
		await fireEvent.click(screen.getByRole('button', { name: 'Move forward' }));
		expect(onaction).toHaveBeenLastCalledWith('forward');
		await fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
		await fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Remove' }));
		expect(onaction).toHaveBeenLastCalledWith('remove');
		expect(below).not.toHaveBeenCalled();
		expect(screen.queryByRole('button', { name: 'Move backward' })).toBeNull();
	});
});

describe('mobile crop form', () => {
	it('switches a wide photo between automatic and a position, and commits the slider as text', async () => {
		const slot = $state({ id: 'slot1', type: 'media', properties: {} as Record<string, unknown> });
		render(MobileCropSetting, { slot, stackId: 'story1', uid: 'u1', width: 1200, height: 800 });
		await fireEvent.click(screen.getByRole('button', { name: 'Adjust crop' }));
		expect(pushed.at(-1)?.payload).toEqual({ stackId: 'story1', slotId: 'slot1', mobileCrop: '50' });
		const slider = await screen.findByRole('slider', { name: 'Horizontal position' });
		await fireEvent.change(slider, { target: { value: '73' } });
		expect(pushed.at(-1)?.payload).toEqual({ stackId: 'story1', slotId: 'slot1', mobileCrop: '73' });
		await fireEvent.click(screen.getByRole('button', { name: 'Use automatic crop' }));
		expect(pushed.at(-1)?.payload).toEqual({ stackId: 'story1', slotId: 'slot1', mobileCrop: '-1' });
		expect(slot.properties.mobileCrop).toBe('-1');
	});

	it('offers nothing for a photo of exactly 4:5', () => {
		render(MobileCropSetting, { slot: { id: 'slot1', type: 'media' }, stackId: 'story1', uid: 'u1', width: 800, height: 1000 });
		expect(screen.queryByRole('button')).toBeNull();
		expect(screen.getByText('No horizontal adjustment is needed for this photo.')).toBeInTheDocument();
	});
});
