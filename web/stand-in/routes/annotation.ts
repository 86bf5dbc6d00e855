// The annotation calls the library makes, answered deterministically: a contact sheet to
// one caption, tags and credit per grid item (the sheet's JPEG size must match the grid
// formula and its name the page), tag counts, caption rewrites (a fixed transform per
// mode) and the caption-style settings with two styles. A repeated idempotency key gets
// the first reply. Failures are made with the control API's failure rules.

import { bodyRecord, fail, noContent, ok, type MultipartBody, type Route } from '../http-kit';
import type { ServiceState } from '../state';
import { persistedPart } from '../persistence';

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const standInStyles = [
	{
		id: 'simple',
		label: 'Simple',
		description: 'One plain sentence about what is shown.',
		captionStructure: 'Subject, action, place.',
		generalPrompt: 'Describe the picture in one short factual sentence.'
	},
	{
		id: 'story',
		label: 'Story',
		description: 'Two sentences with a little context.',
		captionStructure: 'Scene, then why it matters.',
		generalPrompt: 'Describe the scene, then add one sentence of context from the notes.'
	}
];

interface AnnotationSide {
	replies: Map<string, unknown>;
	captionStyle: string;
}
const sides = new WeakMap<ServiceState, AnnotationSide>();
function side(state: ServiceState): AnnotationSide {
	let found = sides.get(state);
	if (!found) {
		found = { replies: new Map(), captionStyle: 'simple' };
		sides.set(state, found);
	}
	return found;
}

persistedPart('annotation-settings', {
	dump: (state) => ({ captionStyle: side(state).captionStyle }),
	restore: (state, value) => Object.assign(side(state), value)
});

/** Width and height from a JPEG's first frame header, or null when it is not a JPEG. */
export function jpegSize(bytes: Uint8Array): { width: number; height: number } | null {
	if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
	let offset = 2;
	while (offset + 9 < bytes.length) {
		if (bytes[offset] !== 0xff) return null;
		const marker = bytes[offset + 1];
		const length = (bytes[offset + 2] << 8) | bytes[offset + 3];
		if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
			return { height: (bytes[offset + 5] << 8) | bytes[offset + 6], width: (bytes[offset + 7] << 8) | bytes[offset + 8] };
		}
		offset += 2 + length;
	}
	return null;
}

const sheetSide = (count: number, cell = 980) => 56 + count * cell + (count - 1) * 26;
const sheetHeight = (rows: number, cell = 980) => 56 + rows * (cell + 58) + (rows - 1) * 26;
/** Grids the stand-in accepts: 1 × 1 up to 6 × 6 with the 980-pixel cell. */
function knownSheet(width: number, height: number): boolean {
	for (let columns = 1; columns <= 6; columns += 1) for (let rows = 1; rows <= 6; rows += 1) if (sheetSide(columns) === width && sheetHeight(rows) === height) return true;
	return false;
}

const stemWords = (fileName: string) =>
	fileName
		.replace(/\.[^.]+$/, '')
		.split(/[^A-Za-z0-9]+/)
		.filter(Boolean);

const rewrites: Record<string, (text: string) => string> = {
	improve: (text) => `${text.charAt(0).toUpperCase()}${text.slice(1).replace(/[.\s]*$/, '')}.`,
	simplify: (text) => text.toLowerCase(),
	shorten: (text) => text.split(/\s+/).slice(0, Math.max(1, Math.ceil(text.split(/\s+/).length / 2))).join(' '),
	lengthen: (text) => `${text} (in more words)`
};

export const annotationRoutes: Route[] = [
	{
		method: 'POST',
		path: '/annotation/annotate-grid',
		handler: ({ body, state }) => {
			const form = body as MultipartBody;
			if (!form || typeof form !== 'object' || !form.fields || !Array.isArray(form.files)) return fail(400, 'Expected a multipart form');
			const { pageIndex, context, items, idempotencyKey } = form.fields;
			if (!uuidPattern.test(idempotencyKey ?? '')) return fail(422, 'idempotencyKey must be a UUID');
			const remembered = side(state).replies.get(idempotencyKey);
			if (remembered) return ok(remembered);
			const page = Number(pageIndex);
			if (!/^\d+$/.test(pageIndex ?? '')) return fail(422, 'pageIndex must be a whole number');
			if (typeof context !== 'string') return fail(422, 'context is required');
			let list: unknown;
			try {
				list = JSON.parse(items ?? '');
			} catch {
				return fail(422, 'items must be JSON');
			}
			if (!Array.isArray(list) || list.length === 0) return fail(422, 'items must be a non-empty list');
			const gridItems = list as Array<Record<string, unknown>>;
			const slotsInOrder = gridItems.every((item, index) => item.slot === index + 1 && typeof item.mediaId === 'string' && typeof item.fileName === 'string');
			if (!slotsInOrder) return fail(422, 'items must have slots 1..n with mediaId and fileName');
			if (gridItems.some((item) => 'path' in item)) return fail(422, 'items must not carry a path');
			const sheet = form.files.find((file) => file.field === 'gridImage');
			if (!sheet) return fail(422, 'gridImage is required');
			if (sheet.name !== `grid-page-${page + 1}.jpg`) return fail(422, `gridImage must be named grid-page-${page + 1}.jpg`);
			const size = jpegSize(sheet.bytes);
			if (!size || !knownSheet(size.width, size.height)) return fail(422, `gridImage is not a contact sheet (${size ? `${size.width} × ${size.height}` : 'not a JPEG'})`);
			const note = context.trim() ? ` — ${context.trim().slice(0, 40)}` : '';
			const reply = {
				annotations: gridItems.map((item) => {
					const words = stemWords(String(item.fileName));
					return {
						mediaId: item.mediaId,
						annotation: `Stand-in caption ${item.slot}: ${String(item.fileName).replace(/\.[^.]+$/, '')}${note}`,
						tags: [...words, 'stand-in'],
						credit: 'Stand-in Credit'
					};
				})
			};
			side(state).replies.set(idempotencyKey, reply);
			return ok(reply);
		}
	},
	{
		method: 'POST',
		path: '/annotation/tag-counts',
		handler: ({ body }) => {
			const record = bodyRecord(body);
			const counts: Record<string, number> = { 'stand-in': 42, harbour: 7, 'social-media': 3, print: 2 };
			const wanted = Array.isArray(record.tags) ? (record.tags as unknown[]).filter((tag): tag is string => typeof tag === 'string') : null;
			const limit = Number.isInteger(record.limit) ? Number(record.limit) : 50;
			const entries = Object.entries(counts).filter(([tag]) => !wanted || wanted.includes(tag));
			return ok({ tagCounts: Object.fromEntries(entries.slice(0, limit)) });
		}
	},
	{
		method: 'POST',
		path: '/annotation/rewrite-caption',
		handler: ({ body }) => {
			const record = bodyRecord(body);
			const transform = rewrites[String(record.mode)];
			if (!transform) return fail(422, 'mode must be improve, simplify, shorten or lengthen');
			if (typeof record.caption !== 'string' || record.caption.trim() === '') return fail(422, 'caption is required');
			if (!uuidPattern.test(String(record.idempotencyKey ?? ''))) return fail(422, 'idempotencyKey must be a UUID');
			const selection = bodyRecord(record.selection);
			const text = typeof selection.text === 'string' && selection.text !== '' ? selection.text : record.caption;
			return ok({ caption: transform(text) });
		}
	},
	{
		method: 'GET',
		path: '/annotation/annotation-settings',
		handler: ({ state }) =>
			ok({ exifLanguage: 'en', defaults: { exifLanguage: 'en', captionStyle: 'simple' }, captionStyle: side(state).captionStyle, styles: standInStyles })
	},
	{
		method: 'POST',
		path: '/annotation/annotation-settings',
		handler: ({ body, state }) => {
			const style = String(bodyRecord(body).captionStyle ?? '');
			if (!standInStyles.some((entry) => entry.id === style)) return fail(422, 'Unknown caption style');
			side(state).captionStyle = style;
			return noContent();
		}
	}
];
