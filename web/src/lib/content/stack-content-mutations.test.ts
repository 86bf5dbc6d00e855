import { describe, expect, it } from 'vitest';
import { newBlock, newSlot } from './blocks';
import type { Stack, StackContentMutation } from './content-types';
import { applyStackContentMutations, touchedStackFields } from './stack-content-mutations';

function fixture(): Stack {
	const grandchild = newSlot({ id: 'g1', level: 1 });
	const child = newSlot({ id: 'c1', level: 1, slots: [grandchild] });
	return {
		id: 'st1',
		uid: 'u1',
		type: 'story',
		layout: 'default',
		versionDraft: 3,
		contentDraft: {
			title: 'T',
			mediaIds: ['m1'],
			blocks: [
				newBlock({ id: 'b1', type: 'grid', slots: [newSlot({ id: 's1', type: 'gallery', slots: [child] }), newSlot({ id: 's2' })] }),
				newBlock({ id: 'b2', type: 'hero' }),
				newBlock({ id: 'b3', type: 'article' })
			]
		},
		spaceBlock: { id: 'sb', slots: [newSlot({ id: 'ss1' })] },
		properties: { theme: 'dark', keep: 1 }
	};
}

const blockIds = (stack: Stack) => stack.contentDraft.blocks.map((block) => block.id);
const slotIds = (stack: Stack, blockIndex = 0) => stack.contentDraft.blocks[blockIndex].slots.map((slot) => slot.id);

describe('applyStackContentMutations', () => {
	it.each<[string, StackContentMutation, (stack: Stack) => unknown, unknown, string[]]>([
		['replaceContentDraft', { op: 'replaceContentDraft', contentDraft: { blocks: [], mediaIds: [] } }, (s) => s.contentDraft, { blocks: [], mediaIds: [] }, ['contentDraft']],
		['setContentDraftFields', { op: 'setContentDraftFields', fields: { title: 'New' } }, (s) => [s.contentDraft.title, s.contentDraft.blocks.length], ['New', 3], ['contentDraft']],
		['setContentMediaIds', { op: 'setContentMediaIds', mediaIds: ['a', 'b'] }, (s) => s.contentDraft.mediaIds, ['a', 'b'], ['contentDraft']],
		['setContentDetachedMediaIds', { op: 'setContentDetachedMediaIds', detachedMediaIds: ['x'] }, (s) => s.contentDraft.detachedMediaIds, ['x'], ['contentDraft']],
		['replaceSpaceBlock', { op: 'replaceSpaceBlock', spaceBlock: { id: 'sb2', slots: [] } }, (s) => s.spaceBlock, { id: 'sb2', slots: [] }, ['spaceBlock']],
		['setStackProperties', { op: 'setStackProperties', properties: { theme: 'light' } }, (s) => s.properties, { theme: 'light', keep: 1 }, ['properties']],
		['unsetStackProperties', { op: 'unsetStackProperties', keys: ['theme'] }, (s) => s.properties, { keep: 1 }, ['properties']],
		['replaceStackProperties', { op: 'replaceStackProperties', properties: { only: true } }, (s) => s.properties, { only: true }, ['properties']],
		['insertBlock at an index', { op: 'insertBlock', block: newBlock({ id: 'n', type: 'hero' }), index: 1 }, blockIds, ['b1', 'n', 'b2', 'b3'], ['contentDraft']],
		['insertBlock at -1 appends', { op: 'insertBlock', block: newBlock({ id: 'n', type: 'hero' }), index: -1 }, blockIds, ['b1', 'b2', 'b3', 'n'], ['contentDraft']],
		['insertBlock at the count appends', { op: 'insertBlock', block: newBlock({ id: 'n', type: 'hero' }), index: 3 }, blockIds, ['b1', 'b2', 'b3', 'n'], ['contentDraft']],
		['removeBlock', { op: 'removeBlock', blockId: 'b2' }, blockIds, ['b1', 'b3'], ['contentDraft']],
		['removeBlock of an unknown id changes nothing', { op: 'removeBlock', blockId: 'zz' }, blockIds, ['b1', 'b2', 'b3'], ['contentDraft']],
		['replaceBlock', { op: 'replaceBlock', blockId: 'b2', block: newBlock({ id: 'b2', type: 'paywall' }) }, (s) => s.contentDraft.blocks[1].type, 'paywall', ['contentDraft']],
		['replaceBlock in the space block', { op: 'replaceBlock', blockId: 'sb', block: { id: 'sb', slots: [], x: 1 }, scope: 'spaceBlock' }, (s) => s.spaceBlock, { id: 'sb', slots: [], x: 1 }, ['spaceBlock']],
		['setBlockFields', { op: 'setBlockFields', blockId: 'b3', fields: { backgroundColor: '#000' } }, (s) => s.contentDraft.blocks[2].backgroundColor, '#000', ['contentDraft']],
		['setBlockProperties', { op: 'setBlockProperties', blockId: 'b1', properties: { textSize: 'large' } }, (s) => s.contentDraft.blocks[0].properties, { textSize: 'large' }, ['contentDraft']],
		['setBlockComposition "l"', { op: 'setBlockComposition', blockId: 'b1', compositionType: 'l', composition: { slots: [], offset: 1 } }, (s) => s.contentDraft.blocks[0].composition, { slots: [], offset: 1 }, ['contentDraft']],
		['setBlockComposition other than "l" sets the mobile one', { op: 'setBlockComposition', blockId: 'b1', compositionType: 'x', composition: { slots: [] } }, (s) => [s.contentDraft.blocks[0].compositionM, s.contentDraft.blocks[0].composition.gridColumnEnd], [{ slots: [] }, 13], ['contentDraft']],
		['reorderBlocks: listed first, then the rest', { op: 'reorderBlocks', blockIds: ['b3', 'zz', 'b1'] }, blockIds, ['b3', 'b1', 'b2'], ['contentDraft']],
		['insertSlot', { op: 'insertSlot', blockId: 'b1', slot: newSlot({ id: 'n' }), index: 0 }, slotIds, ['n', 's1', 's2'], ['contentDraft']],
		['insertSlot into the space block', { op: 'insertSlot', blockId: 'sb', slot: newSlot({ id: 'n' }), scope: 'spaceBlock' }, (s) => s.spaceBlock?.slots.map((x) => x.id), ['ss1', 'n'], ['spaceBlock']],
		['removeSlot', { op: 'removeSlot', slotId: 's1' }, slotIds, ['s2'], ['contentDraft']],
		['removeSlot of a child slot', { op: 'removeSlot', slotId: 'c1', scope: 'contentDraft' }, (s) => s.contentDraft.blocks[0].slots[0].slots, [], ['contentDraft']],
		['replaceSlot', { op: 'replaceSlot', slotId: 's2', slot: newSlot({ id: 's2', type: 'text' }) }, (s) => s.contentDraft.blocks[0].slots[1].type, 'text', ['contentDraft']],
		['setSlotFields with "any" finds a space-block slot', { op: 'setSlotFields', slotId: 'ss1', fields: { text: 'hi' } }, (s) => s.spaceBlock?.slots[0].text, 'hi', ['spaceBlock']],
		['setSlotProperties', { op: 'setSlotProperties', slotId: 'c1', properties: { fit: 'cover' } }, (s) => s.contentDraft.blocks[0].slots[0].slots[0].properties, { fit: 'cover' }, ['contentDraft']]
	])('%s', (_name, mutation, read, expected, touchedParts) => {
		const stack = fixture();
		const touched = applyStackContentMutations(stack, [mutation]);
		expect(read(stack)).toEqual(expected);
		expect(Object.entries(touched).filter(([, value]) => value).map(([key]) => key)).toEqual(touchedParts);
	});

	it.each<[string, StackContentMutation, string]>([
		['a grandchild slot', { op: 'setSlotFields', slotId: 'g1', fields: { text: 'x' } }, 'Slot not found: g1 in scope any'],
		['a draft slot in the space block scope', { op: 'removeSlot', slotId: 's1', scope: 'spaceBlock' }, 'Slot not found: s1 in scope spaceBlock'],
		['a space block slot in the draft scope', { op: 'removeSlot', slotId: 'ss1', scope: 'contentDraft' }, 'Slot not found: ss1 in scope contentDraft'],
		['an unknown block', { op: 'setBlockFields', blockId: 'zz', fields: {} }, 'Block not found: zz in scope contentDraft'],
		['a draft block in the space block scope', { op: 'setBlockProperties', blockId: 'b1', properties: {}, scope: 'spaceBlock' }, 'Block not found: b1 in scope spaceBlock'],
		['an unknown op', { op: 'explode' } as unknown as StackContentMutation, 'Unsupported stack content mutation: explode']
	])('refuses %s', (_name, mutation, message) => {
		expect(() => applyStackContentMutations(fixture(), [mutation])).toThrow(message);
	});

	it('changes the shared objects in place and keeps earlier mutations when a later one fails', () => {
		const stack = fixture();
		const block = stack.contentDraft.blocks[0];
		expect(() =>
			applyStackContentMutations(stack, [
				{ op: 'setBlockFields', blockId: 'b1', fields: { darkContrast: true } },
				{ op: 'removeSlot', slotId: 'missing' },
				{ op: 'setContentDraftFields', fields: { title: 'never' } }
			])
		).toThrow('Slot not found: missing in scope any');
		expect(block.darkContrast).toBe(true);
		expect(stack.contentDraft.blocks[0]).toBe(block);
		expect(stack.contentDraft.title).toBe('T');
	});

	it('names exactly the touched parts for the write-back', () => {
		const stack = fixture();
		const touched = applyStackContentMutations(stack, [
			{ op: 'setStackProperties', properties: { a: 1 } },
			{ op: 'setSlotFields', slotId: 'ss1', fields: { text: 'x' } }
		]);
		expect(touchedStackFields(stack, touched)).toEqual({ spaceBlock: stack.spaceBlock, properties: stack.properties });
	});

	it('stores copies of the given values and leaves prototype keys out', () => {
		const stack = fixture();
		const slot = newSlot({ id: 'n' });
		const fields = JSON.parse('{"title": "Safe", "__proto__": {"polluted": true}}');
		applyStackContentMutations(stack, [
			{ op: 'insertSlot', blockId: 'b2', slot },
			{ op: 'setContentDraftFields', fields },
			{ op: 'setSlotFields', slotId: 's2', fields: JSON.parse('{"constructor": {"prototype": {"bad": 1}}, "text": "ok"}') }
		]);
		slot.text = 'changed later';
		expect(stack.contentDraft.blocks[1].slots[0].text).toBe('');
		expect(stack.contentDraft.title).toBe('Safe');
		expect(Object.getPrototypeOf(stack.contentDraft)).toBe(Object.prototype);
		expect(({} as Record<string, unknown>).polluted).toBeUndefined();
		expect(Object.hasOwn(stack.contentDraft.blocks[0].slots[1], 'constructor')).toBe(false);
		expect(stack.contentDraft.blocks[0].slots[1].text).toBe('ok');
	});
});
