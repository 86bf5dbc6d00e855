// One story block rendered with the real record stores: the gift block's button stays in
// the editor, and a photo dropped near a block's edge is uploaded only into a slot the
// engine took.
import { afterEach, describe, expect, it, vi } from 'vitest';

const engine = vi.hoisted(() => ({ pushed: [] as Array<{ name: string }>, answer: null as unknown }));
vi.mock('$lib/content/action-engine', async (importOriginal) => ({
	...(await importOriginal<typeof import('$lib/content/action-engine')>()),
	pushAction: async (record: { name: string }) => (engine.pushed.push(record), engine.answer)
}));
const uploads = vi.hoisted(() => ({ calls: [] as unknown[] }));
vi.mock('../layout-slot/slot-upload', async (importOriginal) => ({
	...(await importOriginal<typeof import('../layout-slot/slot-upload')>()),
	uploadIntoSlot: async (input: unknown) => (uploads.calls.push(input), { success: true })
}));

import { fireEvent, render, screen } from '@testing-library/svelte';
import { recordStores, storeReset, storeStack } from '$lib/api/record-stores.svelte';
import StoryBlock from './StoryBlock.svelte';

afterEach(() => {
	engine.pushed.length = 0;
	uploads.calls.length = 0;
	storeReset();
});

function story(blockType: string) {
	const composition = { gridColumnStart: 1, gridColumnEnd: 13, slots: [] };
	storeStack({ id: 'st', uid: 'ada', type: 'story', contentDraft: { blocks: [{ id: 'b1', type: blockType, presetName: 'custom', properties: {}, slots: [], composition, compositionM: composition }] } });
}

describe('StoryBlock', () => {
	it('keeps "Purchase Gift" in the editor: a disabled button, no link into the app', () => {
		story('gift');
		render(StoryBlock, { props: { blockId: 'b1', stackId: 'st', uid: 'ada', index: 1, count: 2, accountName: 'Ada' } });
		expect(screen.getByRole('button', { name: 'Purchase Gift' })).toBeDisabled();
		expect(screen.queryByRole('link')).toBeNull();
	});

	it.each([
		['uploads into the new slot the engine took', { version: 2 }, 1],
		['uploads nothing when the new slot was refused', null, 0]
	])('a photo dropped near the left edge %s', async (_name, answer, uploaded) => {
		story('grid');
		engine.answer = answer;
		render(StoryBlock, { props: { blockId: 'b1', stackId: 'st', uid: 'ada', index: 1, count: 2 } });
		const block = document.querySelector('section[data-block-id="b1"]') as HTMLElement;
		block.getBoundingClientRect = () => ({ top: 0, left: 0, bottom: 200, right: 400, width: 400, height: 200, x: 0, y: 0, toJSON: () => ({}) });
		const file = new File(['x'], 'pier.jpg', { type: 'image/jpeg' });
		const dataTransfer = { types: ['Files'], files: [file], items: [{ kind: 'file', type: 'image/jpeg', getAsFile: () => file }], getData: () => '', dropEffect: 'copy' };
		for (const type of ['dragenter', 'dragover', 'drop'] as const) await fireEvent[type === 'dragenter' ? 'dragEnter' : type === 'dragover' ? 'dragOver' : 'drop'](block, { dataTransfer, clientX: 3, clientY: 100 });
		await vi.waitFor(() => expect(engine.pushed.map((record) => record.name)).toEqual(['block.add-slot-at-anchor']));
		await new Promise((resolve) => setTimeout(resolve, 10));
		expect(uploads.calls).toHaveLength(uploaded);
		expect(recordStores.block.b1).toBeTruthy();
	});
});
