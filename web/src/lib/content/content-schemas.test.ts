import { describe, expect, it } from 'vitest';
import { BlockSchema, StackSchema } from './content-schemas';

describe('stored content schemas', () => {
	it('carries a stack\'s other fields through and fills defaults', () => {
		const stack = StackSchema.parse({
			id: 'stack-1',
			uid: 'user-1',
			type: 'story',
			layout: 'issue',
			versionDraft: 4,
			coverColor: '#fff',
			contentDraft: { title: 'T', blocks: [{ id: 'block-1', type: 'grid', slots: [{ id: 's1', type: 'media', extra: 1 }] }], theme: 'dark' }
		});
		expect(stack.coverColor).toBe('#fff');
		expect(stack.contentDraft.theme).toBe('dark');
		expect(stack.spaceBlock).toBeNull();
		expect(stack.contentDraft.blocks[0]).toMatchObject({
			presetName: 'custom',
			composition: { gridColumnStart: 1, gridColumnEnd: 13, slots: [] },
			compositionM: { gridColumnStart: 1, gridColumnEnd: 13, slots: [] },
			slots: [{ id: 's1', type: 'media', extra: 1, mediaIds: [], primaryMediaId: null, slots: [] }]
		});
	});

	it.each([
		['an unknown block type', { id: 'b', type: 'carousel' }],
		['a composition past the grid', { id: 'b', type: 'grid', composition: { slots: [{ gridColumnStart: 1, gridColumnEnd: 14 }] } }],
		['an unknown slot type', { id: 'b', type: 'grid', slots: [{ id: 's', type: 'video' }] }]
	])('refuses %s', (_name, block) => {
		expect(BlockSchema.safeParse(block).success).toBe(false);
	});
});
