import { describe, expect, it } from 'vitest';
import { executeOperations, processAction } from '../content/action';
import { contentOf, image, seededDb, stack, storedStack } from '../content/actions/catalogue-fixtures.test-support';
import type { Stack } from '../content/content-types';
import { createMemoryDb } from '../content/memory-db';
import { zineFromDraft, zineIntoDraft } from './zine-blocks';
import type { ZineDocument } from './zine-document';
import { photo, zine } from './zine-fixtures.test-support';

const key = (mediaId: string, stackId = 'st1', owner = 'u1') => `zines/${owner}/${stackId}/${mediaId}/${'b'.repeat(32)}`;
const replacement = (objectKey: string) => ({ objectKey, generation: '12', width: 6000, height: 4000, filename: 'big.tif', expiresAt: 1_800_000_000_000 });

/** An 8-page zine at version 3 whose draft lists m0..m7 and one detached photo. */
function zineStack(fields: Partial<Stack> = {}): Stack {
	const base = stack([], { layout: 'print-zine', versionDraft: 3, ...fields });
	base.contentDraft = zineIntoDraft({ blocks: [], mediaIds: ['m0', 'm1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7'], detachedMediaIds: ['old'] }, zine(8));
	return base;
}

const library = () => [...Array.from({ length: 8 }, (_, index) => image(`m${index}`)), image('old'), image('late', { stackId: 'st1' }), image('loose'), image('video', { type: 'video' }), image('gone', { expiresAt: 1 }), image('theirs', { uid: 'u2' }), image('busy', { isReady: false })];

function save(db: Awaited<ReturnType<typeof seededDb>>, document: ZineDocument, fields: Record<string, unknown> = {}) {
	return processAction(db, {
		uid: 'u1',
		name: 'stack.save-print-zine',
		objectId: 'st1',
		payload: { stackId: 'st1', expectedVersion: 3, document, ...fields }
	});
}

describe('saving a print zine', () => {
	it('writes the pages, the media lists and the settings, and its reverse restores the zine', async () => {
		const db = await seededDb(zineStack(), library());
		const before = contentOf(await storedStack(db));
		const document = zine(8, { paper: 'legal', margin: 5, replacements: { m2: replacement(key('m2')) } });
		document.pages[1].slots = [photo('late')];
		document.pages[6].slots = [null];
		const record = await save(db, structuredClone(document));
		const after = await storedStack(db);
		expect(after.versionDraft).toBe(4);
		expect(zineFromDraft(after.contentDraft, after.properties)).toEqual(document);
		expect(after.contentDraft.mediaIds).toEqual(['m0', 'late', 'm2', 'm3', 'm4', 'm5', 'm7']);
		expect(after.contentDraft.detachedMediaIds).toEqual(['m1', 'm6', 'old']);
		expect(JSON.parse(after.properties.printSettings as string)).toMatchObject({ paper: 'legal', margin: 5 });
		await executeOperations(db, record.reverseOps);
		expect(contentOf(await storedStack(db))).toEqual(before);
	});

	const refusals: [string, () => Stack, (document: ZineDocument) => Record<string, unknown>, string | RegExp][] = [
		['another account’s zine', () => zineStack({ uid: 'u2' }), () => ({}), 'Choose an owned active print zine'],
		['a story of another layout', () => zineStack({ layout: 'issue' }), () => ({}), 'Choose an owned active print zine'],
		['an expired zine', () => zineStack({ expiresAt: 5 }), () => ({}), 'Choose an owned active print zine'],
		['a stale draft version', () => zineStack(), () => ({ expectedVersion: 2 }), 'The zine changed. Try again with the latest draft.'],
		['a payload naming another stack', () => zineStack(), () => ({ stackId: 'st2' }), /Invalid print zine target|does not match/],
		['an invalid document', () => zineStack(), () => ({ document: zine(6) }), 'A booklet needs a multiple of four pages'],
		['a replacement key of another stack', () => zineStack(), (d) => ({ document: { ...d, replacements: { m1: replacement(key('m1', 'st2')) } } }), 'Replacement belongs to another zine or photograph'],
		['a replacement key of another photo', () => zineStack(), (d) => ({ document: { ...d, replacements: { m1: replacement(key('m2')) } } }), 'Replacement belongs to another zine or photograph'],
		...(['video', 'gone', 'theirs', 'busy', 'loose', 'unknown'] as const).map(
			(mediaId): [string, () => Stack, (document: ZineDocument) => Record<string, unknown>, string] => [
				`an unavailable photo (${mediaId})`,
				zineStack,
				(d) => {
					d.pages[2].slots = [photo(mediaId)];
					return { document: d };
				},
				'Choose an attached, ready photo from your library'
			]
		)
	];

	it.each(refusals)('refuses %s and leaves the stack as it was', async (_what, seed, change, message) => {
		const db = await seededDb(seed(), library());
		const before = await storedStack(db);
		const document = zine(8);
		await expect(save(db, document, change(document))).rejects.toThrow(message);
		expect(await storedStack(db)).toEqual(before);
	});

	it('removes unavailable photos and their replacements on the service, keeps them in the local copy', async () => {
		const document = zine(8, { replacements: { gone: replacement(key('gone')), m1: replacement(key('m1')) } });
		document.pages[2].slots = [photo('gone')];
		const service = await seededDb(zineStack(), library());
		await save(service, structuredClone(document), { removeUnavailablePhotos: true });
		const saved = zineFromDraft((await storedStack(service)).contentDraft, (await storedStack(service)).properties)!;
		expect(saved.pages[2].slots).toEqual([null]);
		expect(Object.keys(saved.replacements!)).toEqual(['m1']);
		expect((await storedStack(service)).contentDraft.detachedMediaIds).toEqual(['m2', 'old']);

		const local = createMemoryDb('local');
		Object.assign(local.media, { doc: async (id: string) => local.media.get(id) ?? null });
		await local.stack.create(structuredClone(zineStack()) as never);
		for (const record of library()) await local.media.create(record);
		await processAction(local, { uid: 'u1', name: 'stack.save-print-zine', objectId: 'st1', payload: { stackId: 'st1', expectedVersion: 3, document: structuredClone(document), removeUnavailablePhotos: true } });
		const kept = local.stack.get('st1') as unknown as Stack;
		expect(zineFromDraft(kept.contentDraft, kept.properties)).toEqual(document);
	});
});
