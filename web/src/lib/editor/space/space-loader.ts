/**
 * Reads what the space editor shows besides the space itself: its stories (the boot
 * data's child stacks when given, else the service's list), each stored and cached
 * under "stack:<id>", then the media their space blocks show. Rejects when either read
 * fails; the caller shows the failure. Page thread only.
 */
import type { ServiceRecord, StackRecord } from '$lib/api/records';
import { inServiceOrder, spaceBlockMediaIds } from './space-editor';

export interface SpaceLoaderDeps {
	readStories: (spaceId: string) => Promise<StackRecord[]>;
	readMedia: (ids: string[]) => Promise<ServiceRecord[]>;
	storeStack: (stack: StackRecord) => void;
	putMedia: (media: ServiceRecord) => void;
	cache: (key: string, value: string) => void;
}

export interface SpaceBoot {
	childStacks: readonly StackRecord[];
	media: readonly ServiceRecord[];
}

/** The space's stories in the service's order, with their tiles' media in the media store. */
export async function loadSpaceStories(spaceId: string, boot: SpaceBoot | null, deps: SpaceLoaderDeps): Promise<StackRecord[]> {
	const fromBoot = boot !== null && boot.childStacks.length > 0;
	const stories = inServiceOrder(fromBoot ? [...boot.childStacks] : await deps.readStories(spaceId)).filter((story) => story.id !== spaceId);
	for (const story of stories) {
		deps.storeStack(story);
		try {
			deps.cache(`stack:${story.id}`, JSON.stringify(story));
		} catch {
			// A full or blocked storage only loses the cache.
		}
	}
	// Boot data that brings its media needs no second read.
	const media = fromBoot && boot.media.length > 0 ? [...boot.media] : await readIfAny(spaceBlockMediaIds(stories), deps);
	for (const record of media) deps.putMedia(record);
	return stories;
}

async function readIfAny(ids: string[], deps: SpaceLoaderDeps): Promise<ServiceRecord[]> {
	return ids.length > 0 ? deps.readMedia(ids) : [];
}
