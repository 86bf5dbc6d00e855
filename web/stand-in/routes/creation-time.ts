// Creation time and story signals: tracked entries posted in batches (kept once per id,
// per account), the per-story summary with the shared board time and the time entered
// for outside the app, and the signals of a story (a stack's `signals` field when a test
// seeded one, else zeros). Failures are injected with the control API's rules.

import { noContent, notFound, ok, validationFailed, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord, ServiceState } from '../state';
import { persistedPart } from '../persistence';

interface StoredEntry {
	uid: string;
	objectType: string;
	objectId: string;
	seconds: number;
}

interface CreationTimeSide {
	/** The stack map this side belongs to: a reset of the state starts a fresh side. */
	stacks: Map<string, ServiceRecord>;
	entries: Map<string, StoredEntry>;
	offPlatform: Map<string, number>;
}

const sides = new WeakMap<ServiceState, CreationTimeSide>();

function sideOf(state: ServiceState): CreationTimeSide {
	const stacks = state.collection('stack');
	let side = sides.get(state);
	if (!side || side.stacks !== stacks) sides.set(state, (side = { stacks, entries: new Map(), offPlatform: new Map() }));
	return side;
}

persistedPart('creation-time', {
	dump: (state) => {
		const { entries, offPlatform } = sideOf(state);
		return { entries, offPlatform };
	},
	restore: (state, value) => Object.assign(sideOf(state), value)
});

const maxBatch = 50;
const maxOffPlatformSeconds = 31_536_000;
const isText = (value: unknown, max = 200): value is string => typeof value === 'string' && value.length > 0 && value.length <= max;

function ownedStory(context: RequestContext): ServiceRecord | undefined {
	const stack = context.state.collection('stack').get(context.params.stackId);
	return stack && stack.uid === context.account!.id && stack.expiresAt == null ? stack : undefined;
}

function secondsFor(side: CreationTimeSide, uid: string, objectType: string, objectId: string): number {
	let total = 0;
	for (const entry of side.entries.values())
		if (entry.uid === uid && entry.objectType === objectType && entry.objectId === objectId) total += entry.seconds;
	return Math.round(total);
}

export const creationTimeRoutes: Route[] = [
	{
		method: 'POST',
		path: '/creation-time/entries',
		handler: (context) => {
			const entries = (context.body as { entries?: unknown } | null)?.entries;
			if (!Array.isArray(entries) || entries.length === 0 || entries.length > maxBatch)
				return validationFailed([{ field: 'entries', message: `entries must hold 1 to ${maxBatch} entries` }]);
			const side = sideOf(context.state);
			const uid = context.account!.id;
			for (const [index, entry] of entries.entries()) {
				const { objectType, objectId, id, startedAt, endedAt } = (entry ?? {}) as Record<string, unknown>;
				const start = typeof startedAt === 'string' ? Date.parse(startedAt) : NaN;
				const end = typeof endedAt === 'string' ? Date.parse(endedAt) : NaN;
				if (!isText(objectType, 20) || !isText(objectId) || !isText(id, 64) || !(end > start) || end - start > 30_000)
					return validationFailed([{ field: `entries.${index}`, message: 'Invalid entry' }]);
			}
			for (const entry of entries as Record<string, string>[]) {
				if (side.entries.has(`${uid}:${entry.id}`)) continue;
				side.entries.set(`${uid}:${entry.id}`, {
					uid,
					objectType: entry.objectType,
					objectId: entry.objectId,
					seconds: (Date.parse(entry.endedAt) - Date.parse(entry.startedAt)) / 1000
				});
			}
			return noContent();
		}
	},
	{
		method: 'GET',
		path: '/creation-time/stories/:stackId',
		handler: (context) => {
			const stack = ownedStory(context);
			if (!stack) return notFound('Story not found');
			const side = sideOf(context.state);
			const uid = context.account!.id;
			const properties = (stack.properties ?? {}) as Record<string, unknown>;
			const boardId = typeof properties.boardId === 'string' && properties.boardId ? properties.boardId : null;
			return ok({
				stackSeconds: secondsFor(side, uid, 'stack', stack.id),
				boardId,
				sharedBoardSeconds: boardId ? secondsFor(side, uid, 'board', boardId) : 0,
				offPlatformSeconds: side.offPlatform.get(stack.id) ?? null
			});
		}
	},
	{
		method: 'PUT',
		path: '/creation-time/stories/:stackId/off-platform',
		handler: (context) => {
			const stack = ownedStory(context);
			if (!stack) return notFound('Story not found');
			const seconds = (context.body as { seconds?: unknown } | null)?.seconds;
			if (typeof seconds !== 'number' || !Number.isInteger(seconds) || seconds < 0 || seconds > maxOffPlatformSeconds)
				return validationFailed([{ field: 'seconds', message: `seconds must be a whole number from 0 to ${maxOffPlatformSeconds}` }]);
			sideOf(context.state).offPlatform.set(stack.id, seconds);
			return noContent();
		}
	},
	{
		method: 'GET',
		path: '/account/signals/stories/:stackId',
		handler: (context) => {
			const stack = ownedStory(context);
			if (!stack) return notFound('Story not found');
			const seeded = stack.signals as Record<string, unknown> | undefined;
			return ok(
				seeded ?? {
					views: 0,
					likes: 0,
					sources: [],
					email: { sent: 0, delivered: 0, opened: 0, openRate: null, clicked: 0 },
					freshness: { updatedAt: null }
				}
			);
		}
	}
];
