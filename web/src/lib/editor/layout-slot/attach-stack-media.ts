// `attachStackMedia`: makes media usable in a stack. Ids the stack already holds (and the
// interface already knows) are not sent again; the others go to the service in one
// request, whose records are stored. Answers the usable records of all the given ids.
// Page thread (writes the media records).

import { apiRequest } from '$lib/api/app-client';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { ServiceRecord } from '$lib/api/records';
import { unwrap } from '$lib/api/repositories/remote-repository';
import { isReady, type SlotMedia } from './slot-media';

export interface AttachStack {
	id: string;
	mediaIds?: unknown;
	contentDraft?: { blocks?: unknown; mediaIds?: unknown; detachedMediaIds?: unknown } | null;
	[key: string]: unknown;
}

export interface AttachOptions {
	/** Media types that may be used; photos by default. */
	types?: readonly string[];
	slotId?: string;
}

export interface AttachDeps {
	media: Record<string, ServiceRecord>;
	post: (body: { mediaIds: string[]; stackId: string; slotId?: string }) => Promise<ServiceRecord[]>;
}

const defaultDeps = (): AttachDeps => ({
	media: recordStores.media,
	post: async (body) => unwrap<ServiceRecord[]>(await apiRequest('/media/attach-many', { method: 'POST', body: JSON.stringify(body) })) ?? []
});

const textList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : []);

/** Every media id the stack holds: in its slots (at any depth), its media list and its detached media. */
export function stackMediaIds(stack: AttachStack): Set<string> {
	const held = new Set<string>([...textList(stack.mediaIds), ...textList(stack.contentDraft?.mediaIds), ...textList(stack.contentDraft?.detachedMediaIds)]);
	const pending: unknown[] = [];
	for (const block of Array.isArray(stack.contentDraft?.blocks) ? stack.contentDraft.blocks : []) {
		if (block && typeof block === 'object') pending.push(...((block as { slots?: unknown[] }).slots ?? []));
	}
	for (let seen = 0; pending.length > 0 && seen < 10_000; seen += 1) {
		const slot = pending.pop() as { primaryMediaId?: unknown; mediaIds?: unknown; slots?: unknown } | null;
		if (!slot || typeof slot !== 'object') continue;
		if (typeof slot.primaryMediaId === 'string') held.add(slot.primaryMediaId);
		for (const id of textList(slot.mediaIds)) held.add(id);
		if (Array.isArray(slot.slots)) pending.push(...slot.slots);
	}
	return held;
}

/**
 * Attaches the media (all of them when a slot is named) and returns, in the given order,
 * the records that exist, have an allowed type, are ready and do not expire. A refused
 * request rejects with the service's error.
 */
export async function attachStackMedia(
	stack: AttachStack,
	mediaIds: readonly string[],
	options: AttachOptions = {},
	deps: AttachDeps = defaultDeps()
): Promise<ServiceRecord[]> {
	const types = options.types ?? ['image'];
	const held = options.slotId ? new Set<string>() : stackMediaIds(stack);
	const toSend = [...new Set(mediaIds)].filter((id) => !(held.has(id) && deps.media[id]));
	if (toSend.length > 0) {
		const records = await deps.post({ mediaIds: toSend, stackId: stack.id, ...(options.slotId ? { slotId: options.slotId } : {}) });
		for (const record of records ?? []) {
			if (!record?.id) continue;
			if (deps.media[record.id]) Object.assign(deps.media[record.id], record);
			else deps.media[record.id] = record;
		}
	}
	return mediaIds
		.map((id) => deps.media[id])
		.filter(
			(media): media is ServiceRecord =>
				Boolean(media) && types.includes(String(media.type)) && isReady(media as SlotMedia) && (media.expiresAt === undefined || media.expiresAt === null)
		);
}
