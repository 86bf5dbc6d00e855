// Story records for seeding the stand-in, as the service stores a story's content: slots in
// grid blocks, and the moment its editor makes.

import { board, fixtureIds, type ServiceRecord } from '../../../stand-in/state';
import type { Flow } from './flow-runner';

/** A slot of `type` with no text, media or nested slots; `fields` are laid over the record. */
export function slotRecord(id: string, type: string, fields: Record<string, unknown> = {}): Record<string, unknown> {
	return { id, type, sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text: '', caption: '', properties: {}, slots: [], ...fields };
}

/**
 * A grid block of the "wide" preset holding `slots`, each in its grid columns (start and end
 * line, the same on desktop and mobile); by default each spans the middle columns 3 to 11.
 */
export function gridBlock(id: string, slots: Array<Record<string, unknown>>, columns: Array<[number, number]> = slots.map(() => [3, 11])): Record<string, unknown> {
	const composition = { padding: ['m', 'm'], alignment: 'center', offset: 0, slots: columns.map(([start, end]) => ({ gridColumnStart: start, gridColumnEnd: end, zIndex: 1 })) };
	return { id, type: 'grid', presetName: 'wide', properties: {}, slots, composition, compositionM: composition };
}

/**
 * A moment of Ada's as the service makes one, built on the fixture story: an empty text slot
 * (`<id>-text`) in the first block, `photos` (by default an empty slot, `<id>-photos`) in the second.
 */
export function momentRecord(flow: Flow, id: string, photos: Record<string, unknown> = slotRecord(`${id}-photos`, 'empty')): ServiceRecord {
	const base = structuredClone(flow.standIn.state.collection('stack').get(fixtureIds.story)!);
	return {
		...base,
		id,
		slug: id,
		path: `/${fixtureIds.ada}/${id}`,
		layout: 'moment',
		title: 'A moment',
		contentDraft: { title: 'A moment', blocks: [gridBlock(`${id}-b1`, [slotRecord(`${id}-text`, 'text')], [[1, 13]]), gridBlock(`${id}-b2`, [photos], [[1, 13]])], mediaIds: [] }
	};
}

/** A planning board of `uid` named `name` holding `items` (each with its `id`). */
export function planningBoard(id: string, uid: string, name: string, items: Array<{ id: string; kind: string } & Record<string, unknown>>): ServiceRecord {
	const record = board(id, uid, name, 'planning');
	record.content = { version: 1, items: Object.fromEntries(items.map((item) => [item.id, item])) };
	return record;
}
