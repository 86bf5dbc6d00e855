// Story covers: a generation is created once per idempotency key and walks the path set
// by the test control for generations created from then on (ready after a number of
// reads, failed, ready without a result, or never ready). Its result is a new media
// record of its own renditions. Confirming writes the cover and the thumbnail into the
// stack's draft; removing clears the cover's image. Dropped on reset with the rest.

import { bodyRecord, fail, notFound, ok, validationFailed, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord, ServiceState } from '../state';
import { findVisible, newId } from './collection';
import { apiOriginOf, mediaRenditions } from './uploads';
import { persistedPart } from '../persistence';

export type CoverPath = { kind: 'ready'; afterReads: number } | { kind: 'failed' } | { kind: 'ready-without-media' } | { kind: 'never-ready' };

interface GenerationRecord {
	id: string;
	uid: string;
	stackId: string;
	sourceMediaId: string;
	idempotencyKey: string;
	path: CoverPath;
	reads: number;
	resultMediaId: string | null;
}

interface CoverStore {
	generations: Map<string, GenerationRecord>;
	path: CoverPath;
}

// Keyed by the stack collection, which a reset replaces, so a reset empties the store too.
const stores = new WeakMap<object, CoverStore>();

function coverStore(state: ServiceState): CoverStore {
	const key = state.collection('stack');
	let store = stores.get(key);
	if (!store) {
		store = { generations: new Map(), path: { kind: 'ready', afterReads: 2 } };
		stores.set(key, store);
	}
	return store;
}

persistedPart('covers', {
	dump: (state) => {
		const { generations, path } = coverStore(state);
		return { generations, path };
	},
	restore: (state, value) => Object.assign(coverStore(state), value)
});

function jpegUrl(media: ServiceRecord | undefined): string | null {
	const jpeg = (media?.formats as Record<string, { urls?: Record<string, string> }> | undefined)?.jpeg;
	return jpeg?.urls?.['1280'] ?? Object.values(jpeg?.urls ?? {})[0] ?? null;
}

/** The generation's status now, making its result on the first read that finds it ready. */
function statusOf(context: RequestContext, generation: GenerationRecord): string {
	const { path } = generation;
	if (path.kind === 'failed') return generation.reads >= 1 ? 'failed' : 'running';
	if (path.kind === 'never-ready') return 'running';
	if (path.kind === 'ready-without-media') return generation.reads >= 1 ? 'ready' : 'running';
	if (generation.reads < path.afterReads) return 'running';
	if (!generation.resultMediaId) {
		const source = context.state.collection('media').get(generation.sourceMediaId);
		const id = newId();
		const media: ServiceRecord = {
			...(source ?? {}),
			id,
			uid: generation.uid,
			type: 'image',
			isReady: true,
			sourceKey: null,
			expiresAt: null,
			filename: `cover-${String(source?.filename ?? 'story')}`,
			stackId: generation.stackId,
			formats: mediaRenditions(apiOriginOf(context), id),
			createdAt: Date.now(),
			updatedAt: Date.now()
		};
		context.state.collection('media').set(id, media);
		generation.resultMediaId = id;
	}
	return 'ready';
}

function generationReply(context: RequestContext, generation: GenerationRecord) {
	const status = statusOf(context, generation);
	const withResult = status === 'ready' && generation.path.kind === 'ready';
	const media = withResult ? context.state.collection('media').get(generation.resultMediaId!) : undefined;
	return {
		id: generation.id,
		status,
		resultMediaId: withResult ? generation.resultMediaId : null,
		resultThumbnailUrl: withResult ? jpegUrl(media) : null
	};
}

function draftOf(stack: ServiceRecord): Record<string, unknown> {
	stack.contentDraft ??= {};
	return stack.contentDraft as Record<string, unknown>;
}

export const coverRoutes: Route[] = [
	{
		method: 'POST',
		path: '/cover/generations',
		handler: (context) => {
			const { stackId, sourceMediaId, idempotencyKey } = bodyRecord(context.body);
			const errors: Array<{ field: string; message: string }> = [];
			if (typeof stackId !== 'string' || !findVisible(context, 'stack', stackId)) errors.push({ field: 'stackId', message: 'Unknown story' });
			if (typeof sourceMediaId !== 'string' || !findVisible(context, 'media', sourceMediaId)) errors.push({ field: 'sourceMediaId', message: 'Unknown image' });
			if (typeof idempotencyKey !== 'string' || idempotencyKey.length < 8) errors.push({ field: 'idempotencyKey', message: 'An idempotency key is required' });
			if (errors.length > 0) return validationFailed(errors);
			const store = coverStore(context.state);
			const uid = context.account!.id;
			const repeated = [...store.generations.values()].find((entry) => entry.uid === uid && entry.idempotencyKey === idempotencyKey);
			if (repeated) return ok(generationReply(context, repeated));
			const generation: GenerationRecord = {
				id: newId(),
				uid,
				stackId: stackId as string,
				sourceMediaId: sourceMediaId as string,
				idempotencyKey: idempotencyKey as string,
				path: store.path,
				reads: 0,
				resultMediaId: null
			};
			store.generations.set(generation.id, generation);
			return ok(generationReply(context, generation));
		}
	},
	{
		method: 'GET',
		path: '/cover/generations/:id',
		handler: (context) => {
			const generation = coverStore(context.state).generations.get(context.params.id);
			if (!generation || generation.uid !== context.account!.id) return notFound('Generation not found');
			generation.reads += 1;
			return ok(generationReply(context, generation));
		}
	},
	{
		method: 'POST',
		path: '/cover/confirm',
		handler: (context) => {
			const { stackId, mediaId, kind, generationId } = bodyRecord(context.body);
			const stack = typeof stackId === 'string' ? findVisible(context, 'stack', stackId) : undefined;
			if (!stack) return notFound('Story not found');
			const media = typeof mediaId === 'string' ? findVisible(context, 'media', mediaId) : undefined;
			if (!media) return fail(400, 'The image is not available', 'unknown_media');
			if (kind !== 'cover' && kind !== 'thumbnail') return fail(400, 'Unknown cover kind', 'bad_kind');
			const url = jpegUrl(media);
			const cover = { mediaId: media.id, imageUrl: url, kind, generationId: typeof generationId === 'string' ? generationId : null, focalPoint: null };
			const thumbnailSize = { width: Number(media.width ?? 1600), height: Number(media.height ?? 1067) };
			const draft = draftOf(stack);
			draft.cover = { ...((draft.cover as Record<string, unknown> | null) ?? {}), ...cover };
			draft.thumbnailMediaId = media.id;
			draft.thumbnailUrl = url;
			draft.thumbnailSize = thumbnailSize;
			return ok({ cover, thumbnailMediaId: media.id, thumbnailUrl: url, thumbnailSize });
		}
	},
	{
		method: 'POST',
		path: '/cover/remove',
		handler: (context) => {
			const { stackId } = bodyRecord(context.body);
			const stack = typeof stackId === 'string' ? findVisible(context, 'stack', stackId) : undefined;
			if (!stack) return notFound('Story not found');
			const draft = draftOf(stack);
			if (draft.cover) draft.cover = { ...(draft.cover as Record<string, unknown>), imageUrl: null, mediaId: null, focalPoint: null, generationId: null };
			draft.thumbnailMediaId = null;
			draft.thumbnailUrl = null;
			draft.thumbnailSize = null;
			return ok({ thumbnailUrl: null, thumbnailSize: null });
		}
	}
];

/** Test control: the path of generations created from now on. */
export function coverControlRoutes(state: ServiceState): Route[] {
	return [
		{
			method: 'POST',
			path: '/__standin/cover',
			auth: 'none',
			handler: ({ body }) => {
				const { path, afterReads } = bodyRecord(body);
				const store = coverStore(state);
				if (path === 'ready') store.path = { kind: 'ready', afterReads: typeof afterReads === 'number' && afterReads >= 0 ? afterReads : 2 };
				else if (path === 'failed' || path === 'ready-without-media' || path === 'never-ready') store.path = { kind: path };
				else return fail(400, 'path must be ready, failed, ready-without-media or never-ready');
				return ok({ path: store.path });
			}
		}
	];
}
