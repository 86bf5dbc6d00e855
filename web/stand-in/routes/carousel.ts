// Carousels: the stored draft of a stack's carousel (versioned, 409 on a stale
// `expectedVersion`), the AI planner's plans with a scripted status sequence that advances
// one step per read (their words taken from the story itself), and plain PNG photos served
// with CORS so a page can export a canvas drawn from them. Everything is dropped on reset,
// with the rest of the state.

import { deflateSync } from 'node:zlib';
import { bodyRecord, fail, notFound, ok, type Route } from '../http-kit';
import { listedTitle } from '../listings';
import { storySentences } from '../story-text';
import type { ServiceState } from '../state';
import { persistedPart } from '../persistence';

export interface PlanScript {
	/** Statuses the plan goes through, one per read; the last one stays. */
	statuses: string[];
	errorCode?: string | null;
	/** The plan's document; without one a canned plan over the selected media is made. */
	document?: unknown;
}

interface CarouselStore {
	drafts: Map<string, { version: number; document: unknown }>;
	plans: Map<string, { id: string; key: string; reads: number; selectedMediaIds: string[]; stackId: string; script: PlanScript }>;
	script: PlanScript;
}

const defaultScript = (): PlanScript => ({ statuses: ['queued', 'generating', 'ready'] });

// Keyed by the stack collection, which a reset replaces, so a reset empties the store too.
const stores = new WeakMap<object, CarouselStore>();

export function carouselStore(state: ServiceState): CarouselStore {
	const key = state.collection('stack');
	let store = stores.get(key);
	if (!store) {
		store = { drafts: new Map(), plans: new Map(), script: defaultScript() };
		stores.set(key, store);
	}
	return store;
}

persistedPart('carousel', {
	dump: (state) => {
		const { drafts, plans, script } = carouselStore(state);
		return { drafts, plans, script };
	},
	restore: (state, value) => Object.assign(carouselStore(state), value)
});

/** What an image beat says when the story has no sentence left for it: plainly a stand-in's placeholder. */
export const placeholderLine = 'Placeholder from the local stand-in: this story has no text for this photo yet.';

/**
 * A plan document in the planner's proposal format: a cover with the title, one beat per
 * photo (at most 4) saying the story's own sentences in turn (`lines`; a placeholder once
 * they run out), and a closing.
 */
export function cannedPlanDocument(title: string, mediaIds: string[], lines: readonly string[] = []): unknown {
	const photos = mediaIds.slice(0, 4);
	const beats = [
		{ id: 'beat-cover', role: 'cover', mediaIds: photos.slice(0, 1), transition: 'cut', priority: 'essential', copy: [{ id: 'copy-title', priority: 'essential' }], dependsOnBeatIds: [] },
		...photos.slice(1).map((mediaId, index) => ({
			id: `beat-${index + 2}`,
			role: 'image',
			mediaIds: [mediaId],
			transition: index === 0 ? 'continue-image' : 'cut',
			priority: 'supporting',
			copy: [{ id: `copy-${index + 2}`, priority: 'supporting' }],
			dependsOnBeatIds: ['beat-cover']
		})),
		{ id: 'beat-closing', role: 'closing', mediaIds: [], transition: 'cut', priority: 'supporting', copy: [{ id: 'copy-closing', priority: 'supporting' }], dependsOnBeatIds: [] }
	];
	const slides = beats.map((beat, index) => ({
		role: beat.role,
		beatId: beat.id,
		elements: [
			...beat.mediaIds.map((mediaId) => ({ type: 'image', mediaId, x: 0.07, y: 0.06, width: 0.86, height: 0.6, fit: 'cover' })),
			{
				type: 'text',
				text: beat.role === 'cover' ? title : beat.role === 'closing' ? 'Thank you for following along.' : (lines[index - 1] ?? placeholderLine),
				size: beat.role === 'cover' ? 'l' : 'm',
				align: 'left',
				x: 0.08,
				y: 0.72,
				width: 0.84,
				editorial: { id: beat.copy[0].id, role: beat.role === 'cover' ? 'headline' : 'annotation', beatId: beat.id, priority: beat.copy[0].priority }
			}
		]
	}));
	return {
		design: { backgroundPalette: ['paper', 'dark'], textColorPalette: ['dark', 'paper'], accentColor: 'dark', fontFamily: 'editorial-serif', defaultTextAlign: 'left' },
		editorial: { angle: `A walk through ${title}`, beats },
		slides
	};
}

function planView(plan: CarouselStore['plans'] extends Map<string, infer P> ? P : never, state: ServiceState) {
	const status = plan.script.statuses[Math.min(plan.reads, plan.script.statuses.length - 1)] ?? 'ready';
	const stack = state.collection('stack').get(plan.stackId);
	const title = (stack && listedTitle(stack)) || 'Untitled';
	// The planner writes from the story: its sentences, without the one that only repeats its title.
	const lines = stack ? storySentences(stack).filter((line) => line.replace(/[.!?…]+$/, '') !== title) : [];
	return {
		id: plan.id,
		status,
		document: status === 'ready' ? (plan.script.document ?? cannedPlanDocument(title, plan.selectedMediaIds, lines)) : null,
		errorCode: status === 'failed' ? (plan.script.errorCode ?? null) : null
	};
}

export const carouselRoutes: Route[] = [
	{
		method: 'GET',
		path: '/stack/:id/instagram-carousel',
		handler: ({ state, params }) => {
			const draft = carouselStore(state).drafts.get(params.id);
			return draft ? ok(draft) : notFound('No carousel yet');
		}
	},
	{
		method: 'PUT',
		path: '/stack/:id/instagram-carousel',
		handler: ({ state, params, body }) => {
			const { expectedVersion, document } = bodyRecord(body);
			if (typeof expectedVersion !== 'number' || document === null || typeof document !== 'object') return fail(400, 'expectedVersion and document are required');
			const drafts = carouselStore(state).drafts;
			const current = drafts.get(params.id)?.version ?? 0;
			if (expectedVersion !== current) return fail(409, 'The carousel was changed elsewhere', 'conflict');
			const saved = { version: current + 1, document };
			drafts.set(params.id, saved);
			return ok(saved);
		}
	},
	{
		method: 'POST',
		path: '/ai/instagram/plans',
		handler: ({ state, body }) => {
			const { stackId, idempotencyKey, selectedMediaIds } = bodyRecord(body);
			if (typeof stackId !== 'string' || typeof idempotencyKey !== 'string') return fail(400, 'stackId and idempotencyKey are required');
			const store = carouselStore(state);
			const existing = [...store.plans.values()].find((plan) => plan.key === idempotencyKey);
			if (existing) return ok(planView(existing, state));
			const plan = {
				id: `plan-${store.plans.size + 1}`,
				key: idempotencyKey,
				reads: 0,
				stackId,
				selectedMediaIds: Array.isArray(selectedMediaIds) ? selectedMediaIds.map(String) : [],
				script: store.script
			};
			store.plans.set(plan.id, plan);
			return ok(planView(plan, state));
		}
	},
	{
		method: 'GET',
		path: '/ai/instagram/plans/:id',
		handler: ({ state, params }) => {
			const plan = carouselStore(state).plans.get(params.id);
			if (!plan) return notFound('No such plan');
			plan.reads += 1;
			return ok(planView(plan, state));
		}
	},
	{
		method: 'GET',
		path: '/carousel-photos/:file',
		auth: 'none',
		handler: ({ params }) => {
			const match = /^(\d{1,4})x(\d{1,4})-([0-9a-f]{6})\.png$/.exec(params.file);
			if (!match) return notFound('No such photo');
			const [width, height] = [Number(match[1]), Number(match[2])];
			if (width < 1 || height < 1) return notFound('No such photo');
			return { status: 200, raw: solidPng(width, height, match[3]), contentType: 'image/png', headers: { 'Access-Control-Allow-Origin': '*' } };
		}
	}
];

/** Test control: the status sequence (and error code or document) of plans created from now on. */
export function carouselControlRoutes(state: ServiceState): Route[] {
	return [
		{
			method: 'POST',
			path: '/__standin/carousel/plan-script',
			auth: 'none',
			handler: ({ body }) => {
				const { statuses, errorCode, document } = bodyRecord(body);
				if (!Array.isArray(statuses) || statuses.length === 0) return fail(400, 'statuses must be a non-empty list');
				carouselStore(state).script = { statuses: statuses.map(String), errorCode: typeof errorCode === 'string' ? errorCode : null, document };
				return ok({ statuses });
			}
		}
	];
}

// ---- a tiny PNG encoder (one colour, RGB) ----

const crcTable = Array.from({ length: 256 }, (_, n) => {
	let c = n;
	for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	return c >>> 0;
});

function crc32(bytes: Uint8Array): number {
	let c = 0xffffffff;
	for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
	return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Buffer {
	const head = Buffer.alloc(8);
	head.writeUInt32BE(data.length, 0);
	head.write(type, 4, 'ascii');
	const crc = Buffer.alloc(4);
	crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'ascii'), data])), 0);
	return Buffer.concat([head, data, crc]);
}

export function solidPng(width: number, height: number, hex: string): Buffer {
	const [r, g, b] = [0, 2, 4].map((offset) => Number.parseInt(hex.slice(offset, offset + 2), 16));
	const row = Buffer.alloc(1 + width * 3);
	for (let x = 0; x < width; x++) row.set([r, g, b], 1 + x * 3);
	const header = Buffer.alloc(13);
	header.writeUInt32BE(width, 0);
	header.writeUInt32BE(height, 4);
	header.set([8, 2, 0, 0, 0], 8);
	return Buffer.concat([
		Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
		chunk('IHDR', header),
		chunk('IDAT', deflateSync(Buffer.concat(Array.from({ length: height }, () => row)))),
		chunk('IEND', new Uint8Array())
	]);
}
