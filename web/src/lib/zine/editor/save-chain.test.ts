import { describe, expect, it, vi } from 'vitest';
import { ValidationException } from '$lib/api/errors';
import type { PushActionRecord } from '$lib/content/action-engine';
import { photo, zine } from '../zine-fixtures.test-support';
import type { ZineDocument } from '../zine-document';
import { placePhoto } from '../zine-operations';
import { ZineSaveChain, type SaveChainDeps } from './save-chain';

/** A store that applies each pushed document after a tick and bumps the version. */
function setup(overrides: Partial<SaveChainDeps> = {}) {
	let stored = { document: zine(8), version: 3, uid: 'ada' };
	const pushed: PushActionRecord[] = [];
	const errors: string[] = [];
	const savingChanges: boolean[] = [];
	const deps: SaveChainDeps = {
		stackId: 'zine-1',
		settle: async () => true,
		read: () => stored,
		push: async (record) => {
			pushed.push(record);
			await new Promise((resolve) => setTimeout(resolve, 1));
			stored = { ...stored, document: (record.payload as { document: ZineDocument }).document, version: stored.version + 1 };
			return { id: 'a' };
		},
		showError: (message) => errors.push(message),
		onSavingChange: (saving) => savingChanges.push(saving),
		...overrides
	};
	return { chain: new ZineSaveChain(deps), pushed, errors, savingChanges, stored: () => stored };
}

describe('saving a zine', () => {
	it('composes two quick edits in order, each from the latest stored document', async () => {
		const { chain, pushed, stored, savingChanges } = setup();
		const first = chain.save((document) => placePhoto(document, { page: 1, slot: 0 }, 'new-a'), { background: true });
		const second = chain.save((document) => placePhoto(document, { page: 2, slot: 0 }, 'new-b'), { background: true });
		expect(await Promise.all([first, second])).toEqual([true, true]);
		expect(pushed.map((record) => (record.payload as { expectedVersion: number }).expectedVersion)).toEqual([3, 4]);
		expect(stored().document.pages[1].slots[0]?.mediaId).toBe('new-a');
		expect(stored().document.pages[2].slots[0]?.mediaId).toBe('new-b');
		expect(pushed[1]).toMatchObject({ name: 'stack.save-print-zine', uid: 'ada', payload: { stackId: 'zine-1' } });
		expect(savingChanges).toEqual([true, false]);
	});

	it('refuses a foreground save while another runs or while exporting', async () => {
		const { chain, pushed } = setup();
		const running = chain.save((document) => placePhoto(document, { page: 1, slot: 0 }, 'x'));
		expect(await chain.save((document) => placePhoto(document, { page: 2, slot: 0 }, 'y'))).toBe(false);
		await running;
		expect(await chain.save((document) => placePhoto(document, { page: 2, slot: 0 }, 'y'), { exporting: true })).toBe(false);
		expect(pushed).toHaveLength(1);
	});

	it('pushes nothing for an unchanged document unless unavailable photos are to go', async () => {
		const { chain, pushed } = setup();
		expect(await chain.save(() => undefined)).toBe(true);
		expect(pushed).toHaveLength(0);
		await chain.save(() => undefined, { removeUnavailablePhotos: true });
		expect(pushed[0].payload).toMatchObject({ removeUnavailablePhotos: true });
	});

	it('shows a failing change as an error and keeps the stored zine', async () => {
		const { chain, pushed, errors } = setup();
		expect(
			await chain.save(() => {
				throw new Error('Choose photo layouts before merging these pages.');
			})
		).toBe(false);
		await chain.save(() => {
			throw new ValidationException([{ field: 'document', message: 'Each photo can be placed only once' }]);
		});
		await chain.save(() => {
			throw new Error('');
		});
		expect(errors).toEqual(['Choose photo layouts before merging these pages.', 'Each photo can be placed only once', 'Could not save zine']);
		expect(pushed).toHaveLength(0);
	});

	it('keeps a change while earlier actions are slow to settle, says so once, and saves it when they do', async () => {
		const settle = vi.fn().mockResolvedValueOnce(false).mockResolvedValueOnce(false).mockResolvedValue(true);
		const waiting: string[] = [];
		const { chain, pushed, errors, stored } = setup({ settle, showWaiting: (message) => waiting.push(message) });
		expect(await chain.save((document) => void (document.pages[1].slots = [photo('late')]))).toBe(true);
		expect(pushed).toHaveLength(1);
		expect(stored().document.pages[1].slots[0]?.mediaId).toBe('late');
		expect(waiting).toEqual(['Saving your change as soon as earlier changes are saved…']);
		expect(errors).toEqual([]);
	});

	it('tells the user a change was not saved when earlier actions never settle, and the chain goes on', async () => {
		const settle = vi.fn().mockResolvedValue(false);
		const { chain, pushed, errors } = setup({ settle });
		expect(await chain.save((document) => void (document.pages[1].slots = [photo('late')]))).toBe(false);
		expect(settle).toHaveBeenCalledTimes(4);
		expect(errors).toEqual(['Your change was not saved: earlier changes are still being saved. Try it again in a moment.']);
		settle.mockResolvedValue(true);
		expect(await chain.save((document) => void (document.pages[1].slots = [photo('next')]))).toBe(true);
		expect(pushed).toHaveLength(1);
	});
});
