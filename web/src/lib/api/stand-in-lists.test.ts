// Every list that names a story shows the story as it is now: the title it was renamed to
// (the editor's heading and the settings both send "stack.set-title"), its publication
// state and its picture, at once and after the stand-in starts again on its kept state.
// Each list is read through the interface's own client and model, against the stand-in:
// the Archive and In Work cards, the board's "Stories" menu, the editor's "Switch Story"
// menu, the space view, the carousel planner and the publish dialog's picture.

import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeEach, describe, expect, it } from 'vitest';
import { StandInControl } from '../../../stand-in/control-client';
import { placeholderLine } from '../../../stand-in/routes/carousel';
import { mediaRenditions } from '../../../stand-in/routes/uploads';
import { startStandIn, type StandIn } from '../../../stand-in/server';
import { fixtureIds, type ServiceRecord } from '../../../stand-in/state';
import { boardPageClient } from '$lib/boards/board-page-client';
import { storyMenuLabel } from '$lib/boards/board-page-rules';
import { readableBoardRecord } from '$lib/boards/board-repository';
import { preferredMediaDisplayUrl } from '$lib/boards/renditions';
import { spaceViewStoryOf } from '$lib/editor/space/space-editor';
import { publishButton, switchMenuItems, switchSourceOf } from '$lib/editor/shell/shell-rules';
import { imageAddress } from '$lib/links/links';
import { isolatedName } from '$lib/ui/text';
import { createCarouselService } from '$lib/publish/carousel/client';
import { dialogThumbnailOf } from '$lib/publish/publish-dialog';
import { publishClient } from '$lib/publish/publish-client';
import type { PublishStack } from '$lib/publish/publication';
import { carouselStoryOf, storyImageOf, storyStateLabel } from '$lib/spaces/story-carousel';
import { configureApiClient } from './api-client';
import { setAuthHeaderProvider } from './app-client';
import { appConfigFor, configureAppConfig } from './app-config.svelte';
import { remoteDataLayer } from './repositories/remote-data-layer';
import { listAllStackSummaries, listStackSummaries } from './stack-lists';

const boardId = 'board-ada-trip';
const photos = ['list-photo-1', 'list-photo-2', 'list-photo-3'];
const hour = 3_600_000;

let standIn: StandIn;
let token = '';
const folders: string[] = [];

/** Starts the stand-in on `folder` (its kept state) and points the interface's clients at it, signed in as Ada. */
async function start(folder: string): Promise<StandInControl> {
	standIn = await startStandIn({ apiPort: 0, authPort: 0, storagePort: 0, stateFolder: folder });
	const control = new StandInControl(standIn.apiOrigin);
	token = await control.token(fixtureIds.ada);
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureAppConfig(appConfigFor({ token }, { app: 'http://127.0.0.1:1', api: standIn.apiOrigin, auth: standIn.authOrigin }));
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
	return control;
}

beforeEach(async () => {
	const folder = await mkdtemp(join(tmpdir(), 'stand-in-lists-'));
	folders.push(folder);
	const control = await start(folder);
	const now = Date.now();
	await control.seed({
		media: photos.map((id) => ({ id, uid: fixtureIds.ada, type: 'image', isReady: true, width: 3000, height: 2000, formats: mediaRenditions(standIn.apiOrigin, id), createdAt: now, updatedAt: now, expiresAt: null }))
	});
});

afterEach(() => standIn.close());
afterAll(() => Promise.all(folders.map((folder) => rm(folder, { recursive: true, force: true }))));

let actionCount = 0;
const sendAction = (name: string, objectType: 'stack' | 'board', objectId: string, payload: Record<string, unknown>) =>
	remoteDataLayer.action.process({ id: `list-action-${++actionCount}-${Date.now()}`, name, objectType, objectId, payload, senderId: 'list-test' } as never);

/** A photo story made from the board of the three photos, as "Create a story" makes it. */
async function storyFromBoard(title: string): Promise<ServiceRecord> {
	await sendAction('board.add-items', 'board', boardId, { boardId, items: photos.map((id, index) => ({ id, kind: 'media', x: index * 300, y: 0 })) });
	return boardPageClient.storyFromBoard({ spaceId: fixtureIds.space, boardId, title, layout: 'issue' });
}

const rename = (stackId: string, text: string) => sendAction('stack.set-title', 'stack', stackId, { stackId, text });

async function publish(stackId: string, at: 'now' | number): Promise<void> {
	const { versionDraft } = (await remoteDataLayer.stack.docOrFail(stackId)) as { versionDraft: number };
	const schedule =
		at === 'now'
			? ({ now: true, timeZone: 'UTC' } as const)
			: { localDate: new Date(at).toISOString().slice(0, 10), localTime: new Date(at).toISOString().slice(11, 16), timeZone: 'UTC', scheduledAtUtc: new Date(at).toISOString() };
	await publishClient.publish(stackId, { expectedVersion: versionDraft, schedule, platform: { visibility: 'public' } });
}

/** What each list shows of the story. */
async function listsOf(stackId: string) {
	const now = Date.now();
	const archived = (await boardPageClient.archive()).find((group) => group.space?.id === fixtureIds.space)!.stories.find((story) => story.id === stackId)!;
	const archiveCard = carouselStoryOf(archived, now);
	const board = readableBoardRecord(await boardPageClient.board(boardId));
	const storyMenu = (board.stories ?? []).filter((story) => story.id === stackId).map(storyMenuLabel);
	const summaries = await listAllStackSummaries({ type: 'story', stackId: fixtureIds.space, sort: 'sorting', direction: 'asc' });
	const switchStory = switchMenuItems(summaries.map(switchSourceOf), null).find((item) => item.id === stackId)?.label;
	const inSpace = (await remoteDataLayer.stack.list({ stackId: fixtureIds.space, type: 'story' })).find((story) => story.id === stackId)!;
	const spaceView = spaceViewStoryOf(inSpace, { mobile: false, now, media: () => null });
	return { archiveCard, archivePicture: storyImageOf(archiveCard), storyMenu, switchStory, spaceView };
}

const pictureOf = (mediaId: string) => expect.stringContaining(`/media/${mediaId}/rendition/640.jpeg`);

describe('the lists of a story', () => {
	it('follow its renames and its publication, at once and after a restart', async () => {
		const story = await storyFromBoard('Summer Trip');
		await rename(story.id, 'Harbour at dusk');
		await rename(story.id, 'Harbour at dusk, revisited');
		const title = 'Harbour at dusk, revisited';

		const drafted = await listsOf(story.id);
		expect(drafted.archiveCard).toMatchObject({ title, publicationState: 'draft' });
		expect(drafted.storyMenu).toEqual([`${isolatedName(title)} (draft)`]);
		expect(drafted.switchStory).toBe(title);
		expect(drafted.spaceView).toMatchObject({ title, isPublished: false });
		const inWork = (await listStackSummaries({ type: 'story', publicationState: 'draft' })).find((row) => row.stackId === story.id)!;
		expect(carouselStoryOf(inWork, Date.now()).title).toBe(title);

		const at = Math.ceil((Date.now() + 48 * hour) / 60_000) * 60_000;
		await publish(story.id, at);
		const scheduled = await listsOf(story.id);
		expect(scheduled.archiveCard).toMatchObject({ title, publicationState: 'scheduled' });
		expect(storyStateLabel(scheduled.archiveCard)).toMatch(/^Scheduled · /);
		expect(scheduled.storyMenu).toEqual([`${isolatedName(title)} (scheduled)`]);
		expect((await listStackSummaries({ type: 'story', publicationState: 'scheduled' })).map((row) => row.stackId)).toContain(story.id);

		await publish(story.id, 'now');
		const published = await listsOf(story.id);
		expect(published.archiveCard).toMatchObject({ title, publicationState: 'published' });
		expect(published.storyMenu).toEqual([title]);
		expect(published.spaceView).toMatchObject({ title, isPublished: true });

		// The stand-in starts again on what it kept: the lists say the same.
		const folder = folders.at(-1)!;
		await standIn.close();
		await start(folder);
		const restarted = await listsOf(story.id);
		expect(restarted.archiveCard).toMatchObject({ title, publicationState: 'published' });
		expect(restarted.storyMenu).toEqual([title]);
		expect(restarted.switchStory).toBe(title);
		expect(restarted.spaceView.title).toBe(title);
	});

	it('leave a published story no edits to publish when its editor opens again', async () => {
		const story = await storyFromBoard('Summer Trip');
		await rename(story.id, 'Harbour at dusk');
		const pending = () => remoteDataLayer.action.list({ stackId: story.id });
		expect((await pending()).length).toBeGreaterThan(0);

		await publish(story.id, 'now');
		expect(await pending()).toEqual([]);
		const stack = (await remoteDataLayer.stack.docOrFail(story.id)) as never;
		expect(publishButton({ stack, canPublish: true, isSaving: false, hasActions: false, now: Date.now() }).label).toMatch(/^Published on /);

		// An edit after the publication is one to publish again.
		await rename(story.id, 'Harbour at dawn');
		expect((await pending()).map((action) => action.name)).toEqual(['stack.set-title']);
	});

	it('are told to read the story again when it is published, scheduled or taken back', async () => {
		const story = await storyFromBoard('Summer Trip');
		const announced: unknown[] = [];
		const emit = standIn.realtime.emitToAccount.bind(standIn.realtime);
		standIn.realtime.emitToAccount = (accountId, event, payload) => {
			if (event === 'content:changed' && (payload as { entityType?: unknown }).entityType === 'stack') announced.push(payload);
			emit(accountId, event, payload);
		};
		await publish(story.id, Math.ceil((Date.now() + 48 * hour) / 60_000) * 60_000);
		await publish(story.id, 'now');
		const reply = await fetch(`${standIn.apiOrigin}/api/stack/${story.id}/unpublish`, { method: 'POST', headers: { Authorization: `Bearer ${token}` } });
		expect(reply.ok).toBe(true);
		// Lists reload on every category but "edited" (a content edit, which they do not show).
		expect(announced).toEqual([
			{ entityType: 'stack', id: story.id, category: 'published' },
			{ entityType: 'stack', id: story.id, category: 'published' },
			{ entityType: 'stack', id: story.id, category: 'updated' }
		]);
	});

	it('give the carousel planner the story’s current title', async () => {
		const story = await storyFromBoard('Summer Trip');
		await rename(story.id, 'Harbour at dusk');
		const service = createCarouselService({ apiBaseUrl: `${standIn.apiOrigin}/api`, authHeaders: () => ({ Authorization: `Bearer ${token}` }) });
		const plan = await service.waitForPlan(story.id, 'list-plan-key-1', { pollMs: 250, selectedMediaIds: photos });
		const document = plan.document as { editorial: { angle: string }; slides: Array<{ role: string; elements: Array<{ type: string; text?: string }> }> };
		expect(document.editorial.angle).toBe('A walk through Harbour at dusk');
		expect(document.slides[0].elements.find((element) => element.type === 'text')?.text).toBe('Harbour at dusk');
	});

	it('give the carousel planner and the newsletter preview the story’s own words, and a placeholder where it has none', async () => {
		const story = await storyFromBoard('Summer Trip');
		const words = {
			id: 'words-block',
			type: 'grid',
			slots: [{ id: 'words-slot', type: 'text', text: '<p>Fog lifted at nine. The ferry left <strong>late</strong>!</p><p>Nobody minded.</p>', properties: {}, slots: [] }]
		};
		const stored = standIn.state.collection('stack').get(story.id)!;
		stored.contentDraft = { ...(stored.contentDraft as object), blocks: [words, ...((stored.contentDraft as { blocks: unknown[] }).blocks ?? [])] };
		const service = createCarouselService({ apiBaseUrl: `${standIn.apiOrigin}/api`, authHeaders: () => ({ Authorization: `Bearer ${token}` }) });
		const lines = async (key: string, mediaIds: string[]) => {
			const plan = await service.waitForPlan(story.id, key, { pollMs: 250, selectedMediaIds: mediaIds });
			const slides = (plan.document as { slides: Array<{ role: string; elements: Array<{ type: string; text?: string }> }> }).slides;
			return slides.filter((slide) => slide.role === 'image').map((slide) => slide.elements.find((element) => element.type === 'text')?.text);
		};
		expect(await lines('list-plan-key-2', [...photos, 'list-photo-1'])).toEqual(['Fog lifted at nine.', 'The ferry left late!', 'Nobody minded.']);
		// The newsletter preview tells the same story.
		const preview = await publishClient.newsletterPreview(story.id);
		expect(preview.html).toContain('Fog lifted at nine. The ferry left late!');
		expect(preview.html).not.toMatch(/harbour wall/);
		stored.contentDraft = { ...(stored.contentDraft as object), blocks: [] };
		expect(await lines('list-plan-key-3', photos)).toEqual([placeholderLine, placeholderLine]);
	});

	it('show the story’s picture: its hero photo, then the cover it is given', async () => {
		const story = await storyFromBoard('Summer Trip');
		const first = await listsOf(story.id);
		// No cover chosen yet: every list shows the story's hero photo, the first of the board.
		expect(first.archivePicture).toEqual(pictureOf(photos[0]));
		expect(first.spaceView.thumbnailUrl).toEqual(pictureOf(photos[0]));
		const summary = (await listStackSummaries({ type: 'story', publicationState: 'draft' })).find((row) => row.stackId === story.id)!;
		expect(storyImageOf(carouselStoryOf(summary, Date.now()))).toEqual(pictureOf(photos[0]));
		expect(readableBoardRecord(await boardPageClient.board(boardId)).thumbnailUrls).toEqual(photos.map(pictureOf));

		// The publish dialog finds the same photo among the story's media.
		const stack = (await remoteDataLayer.stack.docOrFail(story.id)) as unknown as PublishStack;
		const media = new Map((await remoteDataLayer.media.forStack(story.id)).map((record) => [record.id, record]));
		const photo = (id: string) => {
			const record = media.get(id);
			return record?.type === 'image' ? imageAddress(preferredMediaDisplayUrl(record as never)) : undefined;
		};
		expect(dialogThumbnailOf(stack, photo)).toEqual(expect.stringContaining(`/media/${photos[0]}/rendition/`));

		// A cover of the third photo: the lists follow it.
		const reply = await fetch(`${standIn.apiOrigin}/api/cover/confirm`, {
			method: 'POST',
			headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
			body: JSON.stringify({ stackId: story.id, mediaId: photos[2], kind: 'thumbnail' })
		});
		expect(reply.ok).toBe(true);
		const covered = await listsOf(story.id);
		expect(covered.archivePicture).toEqual(expect.stringContaining(`/media/${photos[2]}/rendition/`));
		expect(covered.spaceView.thumbnailUrl).toEqual(expect.stringContaining(`/media/${photos[2]}/rendition/`));
	});
});
