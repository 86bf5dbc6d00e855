// Test controls for boards: apply a board action as another page (another sender id)
// through the ordinary action route, so its record and events go out as for any
// client; and seed a board of N nodes (media, groups, headlines, notes) for the canvas
// benchmark and flows, with media whose renditions the stand-in serves. No auth,
// like every "/__standin" route.

import { bodyRecord, fail, ok, type RequestContext, type Route } from './http-kit';
import type { RealtimeHub } from './realtime';
import { actionRoutes } from './routes/actions';
import { apiOriginOf } from './routes/uploads';
import { board, type ServiceState, type ServiceRecord } from './state';

const processRoute = actionRoutes.find((route) => route.method === 'POST' && route.path === '/action')!;

function accountOf(state: ServiceState, accountId: unknown): ServiceRecord | undefined {
	return typeof accountId === 'string' ? state.collection('account').get(accountId) : undefined;
}

/** Bitmap renditions (see picture-png.ts), as a board of photographs would have. */
function pictureFormats(apiOrigin: string, id: string) {
	const widths = [320, 640];
	return { png: { widths, urls: Object.fromEntries(widths.map((width) => [String(width), `${apiOrigin}/api/media/${id}/rendition/${width}.png`])) } };
}

/** The nodes of a seeded board: every 10th a headline, every 10th (offset 5) a note, every 4th a group of 3, else media. */
function seededContent(boardId: string, count: number, uid: string, media: Map<string, ServiceRecord>, apiOrigin: string) {
	const items: Record<string, Record<string, unknown>> = {};
	const addMedia = (id: string) =>
		media.set(id, {
			id,
			uid,
			type: 'image',
			isReady: true,
			filename: `${id}.jpg`,
			width: 1200,
			height: 800,
			formats: pictureFormats(apiOrigin, id),
			objectId: boardId,
			objectType: 'board',
			createdAt: Date.now(),
			updatedAt: Date.now(),
			expiresAt: null
		});
	let placed = 0;
	for (let index = 0; placed < count; index++) {
		const id = `${boardId}-n${index}`;
		const x = -1900 + (index % 22) * 170;
		const y = -1900 + Math.floor(index / 22) * 120;
		if (index % 10 === 0) {
			items[id] = { kind: 'headline', id, x, y, text: `Headline ${index}` };
			placed += 1;
		} else if (index % 10 === 5) {
			items[id] = { kind: 'note', id, x, y, text: `<p>Note ${index}</p>` };
			placed += 1;
		} else if (index % 4 === 0 && count - placed >= 3) {
			const children = [1, 2].map((child) => ({ id: `${id}-c${child}`, dx: child * 170, dy: 0 }));
			items[id] = { kind: 'group', id, x, y, children };
			for (const mediaId of [id, ...children.map((child) => child.id)]) addMedia(mediaId);
			placed += 3;
		} else {
			items[id] = { kind: 'media', id, x, y };
			addMedia(id);
			placed += 1;
		}
	}
	return { version: 1, items };
}

export function boardControlRoutes({ state, realtime }: { state: ServiceState; realtime: RealtimeHub }): Route[] {
	return [
		{
			method: 'POST',
			path: '/__standin/boards/action',
			auth: 'none',
			handler: (context) => {
				const { accountId, senderId, id, name, boardId, payload } = bodyRecord(context.body);
				const account = accountOf(state, accountId);
				if (!account) return fail(400, 'accountId must name an account');
				if (typeof boardId !== 'string' || typeof name !== 'string') return fail(400, 'boardId and name are required');
				const forwarded: RequestContext = {
					...context,
					path: '/action',
					params: {},
					query: new URLSearchParams(),
					account,
					token: null,
					state,
					realtime,
					body: {
						id: typeof id === 'string' && id ? id : crypto.randomUUID(),
						name,
						objectType: 'board',
						objectId: boardId,
						senderId: typeof senderId === 'string' ? senderId : 'stand-in-other-sender',
						payload: { ...bodyRecord(payload), boardId }
					}
				};
				return processRoute.handler(forwarded);
			}
		},
		{
			method: 'POST',
			path: '/__standin/boards/seed',
			auth: 'none',
			handler: (context) => {
				const { accountId, nodes, name } = bodyRecord(context.body);
				const account = accountOf(state, accountId);
				if (!account) return fail(400, 'accountId must name an account');
				const count = Number(nodes);
				if (!Number.isInteger(count) || count < 0 || count > 2000) return fail(400, 'nodes must be 0 to 2000');
				const id = `seeded-${crypto.randomUUID().slice(0, 8)}`;
				const record = board(id, account.id, typeof name === 'string' && name ? name : `Seeded ${count}`, 'planning');
				record.content = seededContent(id, count, account.id, state.collection('media'), apiOriginOf(context));
				record.createdAt = record.updatedAt = Date.now();
				state.collection('board').set(id, record);
				return ok(record);
			}
		},
		{
			// The board pages' world: a feed space, a zine space, two sample photos and two
			// own photos on a planning board, and a chain of boards (outer → middle → inner)
			// for paths through "via".
			method: 'POST',
			path: '/__standin/boards/pages-seed',
			auth: 'none',
			handler: ({ body, headers }) => {
				const account = accountOf(state, bodyRecord(body).accountId);
				const origin = `http://${headers.host ?? '127.0.0.1'}`;
				const formats = (id: string) =>
					Object.fromEntries(['jpeg', 'webp'].map((name) => [name, { widths: [640], urls: { '640': `${origin}/api/media/${id}/rendition/640.${name}` } }]));
				if (!account) return fail(400, 'accountId must name an account');
				const uid = account.id;
				const now = Date.now();
				const stacks = state.collection('stack');
				const space = (id: string, title: string, layout: string) =>
					stacks.set(id, { id, uid, type: 'space', stackId: null, slug: id, path: `/${uid}/${id}`, title, contentDraft: { title }, properties: { layout }, sorting: 10, version: 1, versionDraft: 1, publicationState: 'published', publishedAt: now, createdAt: now, updatedAt: now, expiresAt: null });
				space('space-feed', 'Daily feed', 'feed');
				space('space-zine', 'Harbour zine', 'zine');
				const media = state.collection('media');
				const photo = (id: string, sourceKey: string, boardId: string) =>
					media.set(id, { id, uid, type: 'image', isReady: true, filename: `${id}.jpg`, mimeType: 'image/jpeg', width: 1200, height: 800, formats: formats(id), sourceKey, objectId: boardId, objectType: 'board', createdAt: now, updatedAt: now, expiresAt: null });
				const boards = state.collection('board');
				const chain = (id: string, name: string, items: Record<string, unknown>) => {
					const record = board(id, uid, name, 'planning');
					record.content = { version: 1, items };
					record.createdAt = record.updatedAt = now;
					boards.set(id, record);
				};
				chain('board-inner', 'Inner board', {});
				chain('board-middle', 'Middle board', { 'node-inner': { kind: 'board', id: 'node-inner', x: 0, y: 0, boardId: 'board-inner' } });
				chain('board-outer', 'Outer board', { 'node-middle': { kind: 'board', id: 'node-middle', x: 0, y: 0, boardId: 'board-middle' } });
				const photos = ['photo-own-1', 'photo-own-2', 'photo-sample-1', 'photo-sample-2'];
				photos.forEach((id) => photo(id, id.includes('sample') ? `sample:${id}` : `key-${id}`, 'board-photos'));
				chain('board-photos', 'Harbour walk', Object.fromEntries(photos.map((id, index) => [id, { kind: 'media', id, x: index * 170, y: 0 }])));
				return ok({ spaces: ['space-feed', 'space-zine'], boards: ['board-outer', 'board-middle', 'board-inner', 'board-photos'], media: photos });
			}
		}
	];
}
