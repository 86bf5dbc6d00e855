import { describe, expect, it } from 'vitest';
import { createAction, processAction } from '../action';
import { actionNames, allActionNames, catalogueActionClasses, namesWithoutClass } from './catalogue';
import { block, run, seededDb, stack } from './catalogue-fixtures.test-support';


describe('the action catalogue', () => {
	it('lists 94 distinct names in seven groups', () => {
		expect(allActionNames).toHaveLength(94);
		expect(new Set(allActionNames).size).toBe(94);
		expect(Object.fromEntries(Object.entries(actionNames).map(([group, names]) => [group, Object.keys(names).length]))).toEqual({
			media: 2,
			board: 11,
			slot: 23,
			block: 18,
			pageList: 10,
			kineticGallery: 2,
			stack: 28
		});
		expect(actionNames.stack.updateFacts).toBe('block.update-facts');
	});

	it('has a class for every content name except the board, document and class-less ones', () => {
		const withoutHere = new Set([...Object.values(actionNames.board), ...namesWithoutClass]);
		const expected = allActionNames.filter((name) => !withoutHere.has(name)).sort();
		expect(Object.keys(catalogueActionClasses).sort()).toEqual(expected);
		for (const name of expected) expect(createAction({ name, uid: 'u1', objectId: 'st1' })).toBeInstanceOf(catalogueActionClasses[name]);
	});

	it.each(namesWithoutClass)('reports that %s has no class', (name) => {
		expect(() => createAction({ name, uid: 'u1' })).toThrow(`Action class for ${name} not found`);
	});

	it('writes generated ids back into the payload, so a second run makes the same ones', async () => {
		const payload: Record<string, unknown> = { stackId: 'st1', type: 'grid', presetName: 'wide' };
		const first = await seededDb(stack([block('b1', [])]));
		const second = await seededDb(stack([block('b1', [])]));
		await processAction(first, { uid: 'u1', name: 'block.add', objectId: 'st1', payload });
		await run(second, 'block.add', structuredClone(payload));
		expect(payload.blockId).toEqual(expect.any(String));
		expect((await first.stack.doc('st1'))!.contentDraft).toEqual((await second.stack.doc('st1'))!.contentDraft);
	});
});
