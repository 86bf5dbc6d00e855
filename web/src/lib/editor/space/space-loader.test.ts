import { describe, expect, it, vi } from 'vitest';
import type { ServiceRecord, StackRecord } from '$lib/api/records';
import { loadSpaceStories, type SpaceLoaderDeps } from './space-loader';

const withPhoto = (id: string, sorting: number, mediaId: string): StackRecord => ({ id, sorting, spaceBlock: { id: `${id}-b`, slots: [{ id: `${id}-s`, primaryMediaId: mediaId }] } });

function deps(service: StackRecord[]) {
	const stored: string[] = [];
	const media: string[] = [];
	const use: SpaceLoaderDeps = {
		readStories: vi.fn(async () => service),
		readMedia: vi.fn(async (ids: string[]) => ids.map((id): ServiceRecord => ({ id }))),
		storeStack: (stack) => stored.push(stack.id),
		putMedia: (record) => media.push(record.id),
		cache: vi.fn()
	};
	return { use, stored, media };
}

describe('loading the stories of a space', () => {
	it("reads the service's stories in their order, caches them and reads their tiles' media", async () => {
		const { use, stored, media } = deps([withPhoto('b', 1, 'm2'), withPhoto('a', 0, 'm1')]);
		const stories = await loadSpaceStories('space-1', null, use);
		expect(stories.map((story) => story.id)).toEqual(['a', 'b']);
		expect(stored).toEqual(['a', 'b']);
		expect(use.cache).toHaveBeenCalledWith('stack:a', expect.any(String));
		expect(use.readMedia).toHaveBeenCalledWith(['m1', 'm2']);
		expect(media).toEqual(['m1', 'm2']);
	});

	it('takes the boot stories, and their media when the boot data brings media', async () => {
		const boot = { childStacks: [withPhoto('a', 0, 'm1')], media: [{ id: 'm1' }] };
		const { use, media } = deps([]);
		await loadSpaceStories('space-1', boot, use);
		expect(use.readStories).not.toHaveBeenCalled();
		expect(use.readMedia).not.toHaveBeenCalled();
		expect(media).toEqual(['m1']);
		await loadSpaceStories('space-1', { ...boot, media: [] }, use);
		expect(use.readMedia).toHaveBeenCalledWith(['m1']);
	});

	it('fails when the media cannot be read, so the editor can say so', async () => {
		const { use } = deps([withPhoto('a', 0, 'm1')]);
		use.readMedia = async () => Promise.reject(new Error('offline'));
		await expect(loadSpaceStories('space-1', null, use)).rejects.toThrow('offline');
	});
});
