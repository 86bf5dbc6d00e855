// What the stand-in gives the creation roads: a new story of each layout opens on the draft
// its editor edits, a story made from a board holds the board's photos as its blocks and
// media, and a board made outside a board page waits in Selects' Unsorted.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { editorModeOf } from '$lib/editor/editor-mode';
import { momentSlotsOf } from '$lib/editor/moment/moment-items';
import { articleSlotOf } from '$lib/editor/article/article-save';
import { zineFromDraft } from '$lib/zine/zine-blocks';
import { collectStackMediaIds } from '$lib/content/media-references';
import { newsletterDescription, newsletterStateOf } from '$lib/publish/publish-dialog';
import type { PublishStack } from '$lib/publish/publication';
import { StandInControl } from '../../../stand-in/control-client';
import { startStandIn, type StandIn } from '../../../stand-in/server';
import { fixtureIds, type ServiceRecord } from '../../../stand-in/state';

let standIn: StandIn;
let control: StandInControl;
let token: string;

beforeAll(async () => {
	standIn = await startStandIn({ apiPort: 0, authPort: 0, storagePort: 0 });
	control = new StandInControl(standIn.apiOrigin);
});

afterAll(() => standIn.close());

beforeEach(async () => {
	await control.reset();
	token = await control.token(fixtureIds.ada);
});

async function call(method: string, path: string, body?: unknown): Promise<any> {
	const reply = await fetch(`${standIn.apiOrigin}/api${path}`, {
		method,
		headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	expect(reply.ok, `${method} ${path}: ${reply.status}`).toBe(true);
	return ((await reply.json()) as { data: unknown }).data;
}

const space = (layout: string) => call('POST', '/stack', { type: 'space', title: `A ${layout}`, layout });

describe('stand-in stories', () => {
	it.each([
		['zine', 'issue', (stack: ServiceRecord) => expect((stack.contentDraft as { blocks: unknown[] }).blocks).toEqual([])],
		['feed', 'moment', (stack: ServiceRecord) => {
			const { textSlot, photoSlot } = momentSlotsOf((stack.contentDraft as { blocks: never[] }).blocks);
			expect([textSlot?.type, photoSlot?.type]).toEqual(['text', 'empty']);
		}],
		['blog', 'article', (stack: ServiceRecord) => expect(articleSlotOf(stack.contentDraft as never)?.type).toBe('article')],
		['newsletter', 'newsletter', (stack: ServiceRecord) => expect(articleSlotOf(stack.contentDraft as never)?.type).toBe('article')],
		['print', 'print-zine', (stack: ServiceRecord) => expect(zineFromDraft(stack.contentDraft as never, stack.properties as never)?.pages).toHaveLength(8)]
	])('Add Story in a %s space opens the %s editor on its draft', async (layout, storyLayout, check) => {
		const made = await space(layout);
		// The create dialog sends the space's story layout; without one the space's is taken.
		for (const body of [{ spaceId: made.id, type: 'story', layout: storyLayout, title: 'First light' }, { spaceId: made.id, type: 'story', title: 'Second light' }]) {
			const story = await call('POST', '/stack', body);
			expect(editorModeOf(story)).toBe(storyLayout === 'newsletter' ? 'article' : storyLayout);
			check(story);
		}
	});

	it('makes a story of a board: its photos become the blocks and the media of the story', async () => {
		const photos = fixtureIds.media;
		await call('POST', '/action', {
			id: 'place-photos',
			name: 'board.add-items',
			objectType: 'board',
			objectId: 'board-ada-trip',
			payload: { boardId: 'board-ada-trip', items: photos.map((id, index) => ({ id, kind: 'media', x: index * 300, y: 0 })) }
		});
		const story = await call('POST', '/stack/from-board/story', { spaceId: fixtureIds.space, boardId: 'board-ada-trip', title: 'Summer Trip', layout: 'issue' });
		const blocks = (story.contentDraft as { blocks: Array<{ presetName: string; slots: Array<{ primaryMediaId: string }> }> }).blocks;
		expect(blocks.map((block) => block.slots[0].primaryMediaId)).toEqual(photos);
		expect(blocks[0].presetName).toBe('hero');
		expect(collectStackMediaIds(story)).toEqual(photos);
		// The editor reads the story's media by the story: the board's photos are among them.
		expect((await call('GET', `/media?stack_id=${story.id}`)).map((media: ServiceRecord) => media.id).sort()).toEqual([...photos].sort());

		const zine = await call('POST', '/stack/from-board/print-zine', { spaceId: fixtureIds.space, boardId: 'board-ada-trip', title: 'Summer zine', mediaIds: photos });
		expect(zine.contentDraft.detachedMediaIds).toEqual(photos);
		expect(zineFromDraft(zine.contentDraft, zine.properties)?.pages.length).toBe(8);
	});

	it('lets a story made from a board, or a new one, go out as a newsletter, also after a schedule is taken back', async () => {
		const fromBoard = await call('POST', '/stack/from-board/story', { spaceId: fixtureIds.space, boardId: 'board-ada-trip', title: 'Summer Trip', layout: 'issue' });
		const added = await call('POST', '/stack', { spaceId: fixtureIds.space, type: 'story', title: 'First light' });
		const estimate = { kind: 'count', count: 3, at: Date.now() } as const;
		const offered = (stack: PublishStack) => newsletterDescription(stack, newsletterStateOf(stack, estimate, false), estimate, 'UTC');
		for (const story of [fromBoard, added, await call('GET', `/stack/${fixtureIds.draftStory}`)]) {
			expect(newsletterStateOf(story, estimate, false)).toEqual({ locked: false, possible: true, selectable: true });
			expect(offered(story)).toMatch(/^≈ 3 recipients/);
		}
		const at = new Date(Date.now() + 86_400_000);
		at.setUTCSeconds(0, 0);
		const schedule = { localDate: at.toISOString().slice(0, 10), localTime: at.toISOString().slice(11, 16), timeZone: 'UTC', scheduledAtUtc: at.toISOString() };
		await call('POST', `/stack/${fromBoard.id}/publish`, { expectedVersion: fromBoard.versionDraft, schedule, newsletter: true });
		expect((await call('GET', `/stack/${fromBoard.id}`)).newsletterStatus).toBe('scheduled');
		await call('POST', `/stack/${fromBoard.id}/unpublish`);
		expect(offered(await call('GET', `/stack/${fromBoard.id}`))).toMatch(/^≈ 3 recipients/);
	});

	it('puts a board made outside a board page into Selects’ Unsorted, and one the board page places nowhere else', async () => {
		const fromLibrary = await call('POST', '/board', { name: 'From the library' });
		const placedByPage = await call('POST', '/board', { name: 'Placed by the page', placed: true });
		const main = await call('POST', '/board/main');
		expect(main.content.unsorted.map((entry: { boardId: string }) => entry.boardId)).toEqual([fromLibrary.id]);
		expect(JSON.stringify(main.content)).not.toContain(placedByPage.id);
	});
});
