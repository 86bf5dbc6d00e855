import { describe, expect, it } from 'vitest';
import { fixtureIds } from '../../../../stand-in/state';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { processAction } from '../action';
import type { Stack } from '../content-types';
import { readStoryDocument } from '../documents/story-document';
import { writePhotoStory, type PhotoStory } from '../documents/photo-story';
import { block, contentOf, image, mediaSlot, runRow, seededDb, slot, stack, storedStack, type CatalogueRow } from './catalogue-fixtures.test-support';

const story = (fields: Partial<Stack> = {}) =>
	stack([block('b1', [mediaSlot('s1', 'm1', { caption: 'One' })], { presetName: 'wide-full-width' }), block('b2', [slot('s2', { type: 'text', text: '<p>Hello</p>' })])], {
		contentDraft: {
			title: 'A trip',
			blocks: [block('b1', [mediaSlot('s1', 'm1', { caption: 'One' })], { presetName: 'wide-full-width' }), block('b2', [slot('s2', { type: 'text', text: '<p>Hello</p>' })])],
			mediaIds: ['m1']
		},
		versionDraft: 3,
		...fields
	});
const media = [image('m1'), image('m2'), image('med-1'), image('med-2'), image('theirs', { uid: 'u2' }), image('gone', { expiresAt: 5 }), image('clip', { type: 'video' })];
const documentWith = (items: unknown[]) => ({ title: 'A trip', items });
const keep = [
	{ id: 'b1', type: 'photo', mediaId: 'm1', caption: 'One' },
	{ id: 'b2', type: 'text', text: 'Hello' }
];

const composition: PhotoStory = {
	title: 'Fog',
	facts: ['Bergen', 'May'],
	items: [
		{ type: 'photo', id: 'hero-1', mediaId: 'med-1', caption: 'Harbour', layout: 'hero' },
		{ type: 'photo', id: 'side-1', mediaId: 'med-2', caption: '', layout: 'block-with-text-right', companion: { text: 'Words' } }
	]
};
const photoStory = () => stack([], { properties: { photoStoryApp: '1' }, versionDraft: 0 });

const heroBlock = () => block('hero', [mediaSlot('hero-s', 'm1', { name: 'image' })], { type: 'page-hero-section', presetName: 'page-hero-section' });
const introBlock = () => block('intro', [slot('intro-s', { type: 'text', text: '<p>Hi</p>' })], { type: 'page-lead-in-section', presetName: 'page-lead-in-section' });
const page = (fields: Partial<Stack> = {}) =>
	stack([heroBlock(), introBlock()], {
		type: 'page',
		layout: 'page',
		versionDraft: 2,
		contentDraft: { title: 'Home', blocks: [heroBlock(), introBlock()], mediaIds: ['m1'] },
		...fields
	});
const published = () => page({ publishedAt: 5, content: { title: 'Home', blocks: [block('old', [mediaSlot('old-s', 'm2')])], mediaIds: ['m2'] } });
const pageSections = [
	{ type: 'hero', id: 'hero', mediaId: 'm1' },
	{ type: 'intro', id: 'intro', html: '<p>Hi</p>' }
];

const rows: CatalogueRow[] = [
	{
		what: 'stack.save-story-document writes a changed caption and a new photo, attaching it',
		name: 'stack.save-story-document',
		payload: { expectedVersion: 3, document: documentWith([{ ...keep[0], caption: 'Changed' }, keep[1], { type: 'photo', mediaId: 'm2', caption: 'New' }]), newIds: ['nb', 'ns'] },
		seed: story,
		media,
		check: async (after, record, db) => {
			expect(after.contentDraft.blocks.map((each) => each.id)).toEqual(['b1', 'b2', 'nb']);
			expect(after.contentDraft.blocks[0].slots[0].caption).toBe('Changed');
			expect(after.contentDraft.blocks[2].slots[0]).toMatchObject({ id: 'ns', primaryMediaId: 'm2' });
			expect(after.contentDraft.mediaIds).toEqual(['m1', 'm2']);
			expect(record.operations.filter((each) => each.type === 'attach').map((each) => each.data)).toEqual([
				{ uid: 'u1', stackId: 'st1', objectId: 'ns', objectType: 'slot', mediaId: 'm2', sorting: 3, level: 0 }
			]);
			expect(db.memory.media.relations.size).toBe(1);
		}
	},
	{
		what: 'stack.save-story-document releases a removed photo',
		name: 'stack.save-story-document',
		payload: { expectedVersion: 3, document: documentWith([keep[1]]) },
		seed: story,
		media,
		check: (after, record) => {
			expect(after.contentDraft.detachedMediaIds).toEqual(['m1']);
			expect(record.operations.map((each) => each.type)).toEqual(['updateContent']);
		}
	},
	{ what: 'stack.save-story-document with the unchanged document writes nothing', name: 'stack.save-story-document', payload: { expectedVersion: 3, document: documentWith(keep) }, seed: story, media, noWrite: true },
	{ what: 'a stale version', name: 'stack.save-story-document', payload: { expectedVersion: 2, document: documentWith(keep) }, seed: story, media, refusal: 'The draft changed. Read it again before saving.' },
	{ what: 'another account’s story', name: 'stack.save-story-document', payload: { expectedVersion: 3, document: documentWith(keep) }, seed: () => story({ uid: 'u2' }), media, refusal: 'Choose an owned active story' },
	{ what: 'a page', name: 'stack.save-story-document', payload: { expectedVersion: 3, document: documentWith(keep) }, seed: () => story({ type: 'page' }), media, refusal: 'Choose an owned active story' },
	...['theirs', 'gone', 'clip', 'missing'].map((mediaId) => ({
		what: `a photo that is not available (${mediaId})`,
		name: 'stack.save-story-document',
		payload: { expectedVersion: 3, document: documentWith([...keep, { type: 'photo', mediaId, caption: '' }]) },
		seed: story,
		media,
		refusal: 'A selected photo is unavailable. Choose an owned, ready image.'
	})),
	{ what: 'a one-character title', name: 'stack.save-story-document', payload: { expectedVersion: 3, document: { title: ' A ', items: keep } }, seed: story, media, refusal: 'The title must have 2 to 60 characters.' },
	{ what: 'an unknown payload field', name: 'stack.save-story-document', payload: { expectedVersion: 3, document: documentWith(keep), extra: 1 }, seed: story, media, refusal: 'Unknown payload fields: extra' },
	{ what: 'a version that is not a whole number', name: 'stack.save-story-document', payload: { expectedVersion: 1.5, document: documentWith(keep) }, seed: story, media, refusal: /expectedVersion/ },
	{
		what: 'stack.compose-photo-story writes the composition and attaches every photo',
		name: 'stack.compose-photo-story',
		payload: { expectedVersion: 0, composition },
		seed: photoStory,
		media,
		check: (after, record) => {
			expect(after.contentDraft.blocks.map((each) => each.presetName)).toEqual(['hero', 'block-with-text-right']);
			expect(after.contentDraft.facts).toEqual(['Bergen', 'May']);
			expect(record.operations.filter((each) => each.type === 'attach').map((each) => (each.data as { mediaId: string }).mediaId)).toEqual(['med-1', 'med-2']);
		}
	},
	{ what: 'a story not made in the photo-story app', name: 'stack.compose-photo-story', payload: { expectedVersion: 0, composition }, seed: () => stack([]), media, refusal: 'This story was not created in the photo-story app' },
	{ what: 'a photo story in another layout', name: 'stack.compose-photo-story', payload: { expectedVersion: 0, composition }, seed: () => ({ ...photoStory(), layout: 'moment' }), media, refusal: 'Choose an owned photo story in a Zine or Portfolio' },
	{
		what: 'an unavailable image in a composition',
		name: 'stack.compose-photo-story',
		payload: { expectedVersion: 0, composition: { ...composition, items: [{ ...composition.items[0], mediaId: 'theirs' }] } },
		seed: photoStory,
		media,
		refusal: 'A selected image is unavailable'
	},
	{
		what: 'a draft edited beyond a photo story',
		name: 'stack.compose-photo-story',
		payload: { expectedVersion: 0, composition },
		seed: () => ({ ...photoStory(), contentDraft: { blocks: [block('x', [slot('a'), slot('b'), slot('c')])], mediaIds: [] } }),
		media,
		refusal: 'This story has advanced edits. Open it in the VL editor.'
	}
];

rows.push(
	{
		what: 'stack.save-page-document swaps a hero image and records the relations',
		name: 'stack.save-page-document',
		payload: { expectedVersion: 2, document: { title: 'Home', sections: [{ ...pageSections[0], mediaId: 'm2' }, pageSections[1]] } },
		seed: page,
		media,
		check: (after, record) => {
			expect(after.contentDraft.blocks[0].slots[0]).toMatchObject({ primaryMediaId: 'm2', mediaIds: ['m2'] });
			expect(after.contentDraft.detachedMediaIds).toEqual(['m1']);
			expect(after.contentDraft.blocks[1]).toEqual(introBlock());
			expect(record.operations.filter((each) => each.type === 'attach').map((each) => each.data)).toEqual([
				{ uid: 'u1', stackId: 'st1', objectId: 'hero-s', objectType: 'slot', mediaId: 'm2', sorting: 1, level: 0 }
			]);
		}
	},
	{ what: 'stack.save-page-document with the unchanged page writes nothing', name: 'stack.save-page-document', payload: { expectedVersion: 2, document: { title: 'Home', sections: pageSections } }, seed: page, media, noWrite: true },
	{ what: 'an omitted page section', name: 'stack.save-page-document', payload: { expectedVersion: 2, document: { title: 'Home', sections: [pageSections[0]] } }, seed: page, media, refusal: 'Sections intro are missing. Keep every existing section, or list it in removeSectionIds to delete it.' },
	{ what: 'an unavailable page image', name: 'stack.save-page-document', payload: { expectedVersion: 2, document: { title: 'Home', sections: [{ ...pageSections[0], mediaId: 'theirs' }, pageSections[1]] } }, seed: page, media, refusal: 'Image theirs is unavailable. Choose an owned, ready image.' },
	{ what: 'a stale page version', name: 'stack.save-page-document', payload: { expectedVersion: 1, document: { title: 'Home', sections: pageSections } }, seed: page, media, refusal: 'The page changed. Read it again before saving.' },
	{ what: 'a page document on a story', name: 'stack.save-page-document', payload: { expectedVersion: 2, document: { title: 'Home', sections: pageSections } }, seed: () => page({ type: 'story' }), media, refusal: 'Choose an owned active page' },
	{
		what: 'stack.revert-page-draft puts the published content back',
		name: 'stack.revert-page-draft',
		payload: { expectedVersion: 2 },
		seed: published,
		media,
		check: (after, record) => {
			expect(after.contentDraft.blocks.map((each) => each.id)).toEqual(['old']);
			expect(record.operations.filter((each) => each.type === 'attach').map((each) => (each.data as { objectId: string }).objectId)).toEqual(['old-s']);
		}
	},
	{ what: 'a revert of a page never published', name: 'stack.revert-page-draft', payload: { expectedVersion: 2 }, seed: page, media, refusal: 'This page has never been published, so there is no published version to return to.' },
	{ what: 'a revert after another client saved', name: 'stack.revert-page-draft', payload: { expectedVersion: 1 }, seed: published, media, refusal: 'The page changed. Read it again before saving.' },
	{ what: 'a revert carrying a document', name: 'stack.revert-page-draft', payload: { expectedVersion: 2, document: {} }, seed: published, media, refusal: 'Unknown payload fields: document' }
);

describe('the document actions', () => {
	it.each(rows)('$what', (row) => runRow(row));

	it('refuses a payload naming another stack than the subject', async () => {
		const db = await seededDb(story(), media);
		await expect(
			processAction(db, { uid: 'u1', name: 'stack.save-story-document', objectId: 'st1', payload: { stackId: 'other', expectedVersion: 3, document: documentWith(keep) } })
		).rejects.toThrow('Invalid story target');
	});

	it('rewrites an existing photo story keeping its slot ids', async () => {
		const written = writePhotoStory({ title: 'Fog', blocks: [], mediaIds: [] }, composition);
		const db = await seededDb({ ...photoStory(), contentDraft: written }, media);
		const changed = structuredClone(composition);
		(changed.items[1] as { caption: string }).caption = 'Now captioned';
		await processAction(db, { uid: 'u1', name: 'stack.compose-photo-story', objectId: 'st1', payload: { stackId: 'st1', expectedVersion: 0, composition: changed } });
		const after = (await storedStack(db)).contentDraft;
		expect(after.blocks.flatMap((each) => each.slots.map((s) => s.id))).toEqual(written.blocks.flatMap((each) => each.slots.map((s) => s.id)));
		expect(after.blocks[1].slots[0].caption).toBe('Now captioned');
	});
});

describe('the document actions on the service', () => {
	const session = useStandIn();
	const stackId = 'story-doc-1';

	async function call(method: string, path: string, body?: unknown) {
		const response = await fetch(`${session.standIn.apiOrigin}/api${path}`, {
			method,
			headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
			body: body === undefined ? undefined : JSON.stringify(body)
		});
		return { status: response.status, body: (await response.json()) as { data: Record<string, unknown>; error?: { message: string } } };
	}

	it('applies a story document, refuses a stale one, and an undo restores the stack', async () => {
		const seeded = story({ id: stackId, uid: fixtureIds.ada, versionDraft: 0 });
		seeded.contentDraft.blocks[0].slots[0].primaryMediaId = fixtureIds.media[0];
		seeded.contentDraft.blocks[0].slots[0].mediaIds = [fixtureIds.media[0]];
		await session.control.seed({ stack: [seeded as never] });
		const stored = async () => (await call('GET', `/stack/${stackId}`)).body.data as unknown as Stack;
		const before = contentOf(await stored());
		const document = readStoryDocument(seeded.contentDraft, [fixtureIds.media[0]]);
		document.items.push({ type: 'photo', mediaId: fixtureIds.media[1], caption: 'From the service' });

		const payload = { stackId, expectedVersion: 0, document };
		const applied = await call('POST', '/action', { id: 'doc-action-1', name: 'stack.save-story-document', objectId: stackId, payload });
		expect(applied.status).toBe(200);
		expect((await stored()).contentDraft.blocks.at(-1)!.slots[0]).toMatchObject({ primaryMediaId: fixtureIds.media[1], caption: 'From the service' });

		const stale = await call('POST', '/action', { id: 'doc-action-2', name: 'stack.save-story-document', objectId: stackId, payload });
		expect(stale.status).toBe(409);
		expect(stale.body.error?.message).toBe('The draft changed. Read it again before saving.');

		const reverted = await call('POST', '/action/doc-action-1/revert', { revertActionId: 'doc-action-1:undo', senderId: 'test' });
		expect(reverted.status).toBe(200);
		expect(contentOf(await stored())).toEqual(before);
	});

	it('saves a page document and returns the page to its published content', async () => {
		const seeded = page({ id: 'page-doc-1', uid: fixtureIds.ada, versionDraft: 0, publishedAt: 5, content: { title: 'Home', blocks: [introBlock()], mediaIds: [] } });
		seeded.contentDraft.blocks[0].slots[0].primaryMediaId = fixtureIds.media[0];
		seeded.contentDraft.blocks[0].slots[0].mediaIds = [fixtureIds.media[0]];
		await session.control.seed({ stack: [seeded as never] });
		const stored = async () => (await call('GET', '/stack/page-doc-1')).body.data as unknown as Stack;
		const document = { title: 'Home', sections: [{ type: 'hero', id: 'hero', mediaId: fixtureIds.media[1] }, pageSections[1], { type: 'headline', text: 'Welcome' }] };
		const saved = await call('POST', '/action', { id: 'page-action-1', name: 'stack.save-page-document', objectId: 'page-doc-1', payload: { stackId: 'page-doc-1', expectedVersion: 0, document } });
		expect(saved.status).toBe(200);
		const after = await stored();
		expect(after.contentDraft.blocks.map((each) => each.type)).toEqual(['page-hero-section', 'page-lead-in-section', 'page-headline-section']);
		expect(after.contentDraft.blocks[0].slots[0].primaryMediaId).toBe(fixtureIds.media[1]);

		const stale = await call('POST', '/action', { id: 'page-action-2', name: 'stack.revert-page-draft', objectId: 'page-doc-1', payload: { stackId: 'page-doc-1', expectedVersion: 0 } });
		expect(stale.body.error?.message).toBe('The page changed. Read it again before saving.');
		const reverted = await call('POST', '/action', { id: 'page-action-3', name: 'stack.revert-page-draft', objectId: 'page-doc-1', payload: { stackId: 'page-doc-1', expectedVersion: 1 } });
		expect(reverted.status).toBe(200);
		expect((await stored()).contentDraft.blocks).toEqual([introBlock()]);
	});
});
