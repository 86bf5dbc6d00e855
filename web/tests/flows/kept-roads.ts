// The creation roads of a new user in Chromium, against a stand-in that keeps its state as
// the demo's does (tools/run.sh): five photographs chosen on a board page become a story
// whose blocks show them, a print zine whose library holds them and whose PDF shows their
// pixels (read back with poppler), and a carousel exported as a ZIP; a moment in a feed
// space gets its text and a photo. Then the stand-in is stopped and started again on the
// same folder and ports, and every page opens on what was made, the photographs included.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { serviceOriginsScript } from '../../src/lib/api/app-config-origins';
import { zineFromDraft } from '../../src/lib/zine/zine-blocks';
import { StandInControl } from '../../stand-in/control-client';
import { startStandIn, type StandIn } from '../../stand-in/server';
import { board, fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { nearestColour } from './support/pixels';
import { shot } from './support/screenshots';
import { until } from './support/stand-in-reads';

const folder = mkdtempSync(join(tmpdir(), 'velmora-kept-roads-'));
const uid = fixtureIds.ada;
const boardId = 'board-harbour-walk';
const zineSpaceId = 'space-harbour-zines';
const feedSpaceId = 'space-moments';
const colours: Array<[number, number, number]> = [
	[230, 20, 20],
	[20, 170, 20],
	[20, 20, 230],
	[250, 200, 0],
	[200, 0, 200]
];
const names = colours.map((_, index) => `harbour-${index + 1}.jpg`);

function run(command: string, ...args: string[]): string {
	return execFileSync(command, args, { encoding: 'utf8' });
}

/** A camera-sized photograph of one colour (3000 × 2000, enough for print at 300 DPI). */
function photograph(index: number): string {
	const [r, g, b] = colours[index];
	const black = join(folder, `c${index}.v`);
	const out = join(folder, names[index]);
	run('vips', 'black', black, '3000', '2000', '--bands', '3');
	run('vips', 'linear', black, out, '0 0 0', `${r} ${g} ${b}`, '--uchar');
	return out;
}

const files = colours.map((_, index) => photograph(index));

/** The nearest of white and the photographs' colours (0 = white, n = photograph n) at a share of a PPM. */
const colourAt = (ppm: Buffer, fx: number, fy: number): number => nearestColour(ppm, fx, fy, colours);

function space(id: string, title: string, layout: string): ServiceRecord {
	const now = Date.now();
	return {
		id,
		uid,
		type: 'space',
		stackId: null,
		slug: id,
		path: `/${uid}/${id}`,
		title,
		contentDraft: { title },
		properties: { layout },
		sorting: 10,
		version: 1,
		versionDraft: 1,
		publicationState: 'published',
		publishedAt: now,
		createdAt: now,
		updatedAt: now,
		expiresAt: null
	};
}

/** The demo's stand-in: state and sessions kept in the flow's folder, the page's origin allowed. */
async function keptStandIn(flow: Flow, ports?: StandIn): Promise<StandIn> {
	return startStandIn({
		apiPort: ports ? Number(new URL(ports.apiOrigin).port) : 0,
		authPort: ports ? Number(new URL(ports.authOrigin).port) : 0,
		storagePort: ports ? Number(new URL(ports.storageOrigin).port) : 0,
		allowedOrigins: ['velmora://app', flow.appOrigin],
		stateFolder: join(folder, 'state'),
		sessionsFile: join(folder, 'sessions.json')
	});
}

const storyOf = (standIn: StandIn, layout: string) => [...standIn.state.collection('stack').values()].find((stack) => stack.layout === layout && stack.type === 'story');

/** The photographs the story's blocks show, each scrolled to and arrived: their media ids. */
async function shownStoryPhotos(page: Page): Promise<string[]> {
	const images = page.locator('.layout-slot img[srcset*="/rendition/"]');
	await images.first().waitFor({ timeout: 20_000 });
	const ids: string[] = [];
	for (let index = 0; index < (await images.count()); index += 1) {
		const image = images.nth(index);
		await image.scrollIntoViewIfNeeded();
		await until(() => image.evaluate((element) => (element as HTMLImageElement).complete && (element as HTMLImageElement).naturalWidth > 0), (done) => done, 'a block’s photograph');
		ids.push(await image.evaluate((element) => /\/media\/([^/]+)\/rendition\//.exec((element as HTMLImageElement).currentSrc)?.[1] ?? ''));
	}
	return ids;
}

async function createFromBoard(page: Page, format: 'Story' | 'Print zine'): Promise<void> {
	await page.getByRole('button', { name: 'Create', exact: true }).click();
	const create = page.getByRole('dialog', { name: 'Create story' });
	await create.getByRole('button', { name: /Harbour zines/ }).click();
	await create.getByRole('button', { name: new RegExp(format) }).click();
}

/**
 * The app closes with the service: a read still running on the page (the moment's photo being
 * processed) or one it starts after (an editor still loading) must not meet a service that is
 * gone. The service stops even when the page cannot be left.
 */
async function closeWithPage(page: Page, standIn: StandIn): Promise<void> {
	try {
		await page.goto('about:blank');
	} finally {
		await standIn.close();
	}
}

await runFlows('kept roads', [
	{
		name: 'a board of five photographs becomes a story, a print zine and a carousel, a moment gets text and a photo, and all of it survives a restart',
		// The story has no carousel yet when its editor first opens.
		expectedConsoleErrors: ['404 (Not Found)'],
		async run(flow) {
			const { page } = flow;
			let standIn = await keptStandIn(flow);
			try {
				// The pages talk to this stand-in: its origins replace the runner's before the interface starts.
				const origins = { app: flow.appOrigin, api: standIn.apiOrigin, auth: standIn.authOrigin, fonts: `${standIn.apiOrigin}/fonts` };
				await flow.context.addInitScript({ content: serviceOriginsScript(origins) });
				const control = new StandInControl(standIn.apiOrigin);
				const record = board(boardId, uid, 'Harbour walk', 'planning');
				record.createdAt = record.updatedAt = Date.now();
				await control.seed({ board: [record], stack: [space(zineSpaceId, 'Harbour zines', 'zine'), space(feedSpaceId, 'Moments', 'feed')] });
				const jwt = await control.token(uid);
				flow.native.setCommands({
					get_desktop_auth_config: { authUrl: standIn.authOrigin, signInUrl: `${standIn.authOrigin}/sign-in`, protocol: 'nimbra:', redirectUrl: 'nimbra://auth/callback', brandName: 'Nimbra' },
					get_auth_session: { jwt, account: standIn.state.collection('account').get(uid) },
					set_auth_jwt: { ok: true }
				});
				await page.setViewportSize({ width: 1400, height: 900 });

				// Five photographs chosen on the empty board land on it as the user's own pictures.
				await page.goto(`${flow.appOrigin}/board/${boardId}`);
				await page.getByRole('button', { name: 'Select Files' }).waitFor();
				// What "Select Files" opens: the page's file input.
				await page.locator('input.vl-board-page__file').setInputFiles(files);
				const mediaIds = await until(
					() => Object.values((standIn.state.collection('board').get(boardId)!.content as { items: Record<string, { kind: string; id: string; x: number }> }).items),
					(items) => items.filter((item) => item.kind === 'media').length === 5,
					'five photographs on the board'
				).then((items) => items.filter((item) => item.kind === 'media').sort((a, b) => a.x - b.x).map((item) => item.id));
				for (const id of mediaIds) assert.equal(standIn.state.collection('media').get(id)?.width, 3000, 'the media has the picture’s own size');
				await until(() => page.locator('img[srcset*="/rendition/"]').evaluateAll((images) => images.filter((image) => (image as HTMLImageElement).naturalWidth > 0).length), (count) => count >= 5, 'the photographs shown on the board');
				await shot(page, 'kept-roads-board');

				// The story: its blocks show the board's photographs.
				await createFromBoard(page, 'Story');
				await until(() => storyOf(standIn, 'issue'), (stack) => stack !== undefined, 'the story');
				const story = storyOf(standIn, 'issue')!;
				await page.waitForURL((url) => url.pathname === story.path, { timeout: 20_000 });
				const blocks = (story.contentDraft as { blocks: Array<{ slots: Array<{ primaryMediaId: string }> }> }).blocks;
				assert.deepEqual(blocks.map((block) => block.slots[0].primaryMediaId).sort(), [...mediaIds].sort());
				assert.deepEqual(await shownStoryPhotos(page), blocks.map((block) => block.slots[0].primaryMediaId), 'the blocks show the board’s photographs');
				await page.locator('.layout-slot').first().scrollIntoViewIfNeeded();
				await shot(page, 'kept-roads-story');

				// The print zine: its library holds the photographs; one placed is in the PDF.
				await page.goto(`${flow.appOrigin}/board/${boardId}`);
				await createFromBoard(page, 'Print zine');
				await page.getByRole('heading', { name: 'Your photographs' }).waitFor({ timeout: 20_000 });
				await page.getByRole('tab', { name: 'Available 5' }).waitFor();
				await page.getByRole('button', { name: 'Next spread' }).click();
				await page.getByRole('button', { name: names[2], exact: true }).click();
				await page.getByRole('button', { name: 'Page 2, frame 1: Add photo' }).click();
				const zineStack = () => storyOf(standIn, 'print-zine')!;
				await until(() => zineFromDraft(zineStack().contentDraft as never, zineStack().properties as never)?.pages[1].slots[0]?.mediaId, (id) => id !== undefined, 'the placed photograph');
				await page.getByRole('tab', { name: 'Available 4' }).waitFor();
				await shot(page, 'kept-roads-zine');
				const top = page.locator('.visual-editor-top-bar');
				await top.getByRole('button', { name: 'Export PDF' }).click();
				const exportDialog = page.getByRole('dialog', { name: 'Export PDF' });
				await exportDialog.getByText('below').waitFor({ state: 'detached', timeout: 1000 }).catch(() => undefined);
				await exportDialog.getByLabel('150 DPI · Smaller file').check();
				await exportDialog.getByRole('button', { name: 'Prepare PDF (150 DPI)' }).click();
				const download = exportDialog.getByRole('button', { name: 'Download Print sheets (150 DPI)' });
				await download.waitFor({ timeout: 90_000 });
				const [pdf] = await Promise.all([page.waitForEvent('download'), download.click()]);
				const pdfPath = join(folder, 'zine.pdf');
				await pdf.saveAs(pdfPath);
				run('pdftoppm', '-r', '20', pdfPath, join(folder, 'sheet'));
				// Sheet 1 back holds pages 2 (left) and 7.
				assert.equal(colourAt(readFileSync(join(folder, 'sheet-2.ppm')), 0.25, 0.5), 3, 'page 2 shows the third photograph’s pixels');
				await exportDialog.getByRole('button', { name: 'Close' }).click();

				// The carousel of the story, exported as a ZIP of slides.
				await page.goto(`${flow.appOrigin}${String(story.path)}`);
				await page.locator('.layout-slot img[srcset*="/rendition/"]').first().waitFor({ timeout: 20_000 });
				await page.getByRole('button', { name: /^Publish/ }).click();
				// Publishing asks for a cover first: the story's first photograph.
				await page.getByRole('button', { name: /^Image/ }).click();
				await page.getByRole('button', { name: 'Use selected image' }).click();
				await page.getByRole('button', { name: 'Create Assets' }).click();
				const choice = page.getByRole('dialog', { name: 'Choose carousel images' });
				await choice.getByLabel('Arrangement').selectOption('per-slide');
				// The tiles are named by media id here: the editor reads no media's "filename".
				const storyPhotos = blocks.map((block) => block.slots[0].primaryMediaId);
				for (const id of storyPhotos.slice(0, 3)) await choice.getByRole('button', { name: id, exact: true }).click();
				await choice.getByRole('button', { name: 'Continue', exact: true }).click();
				await page.getByRole('status').filter({ hasText: /^Saved$/ }).waitFor({ timeout: 20_000 });
				await shot(page, 'kept-roads-carousel');
				await page.getByRole('button', { name: 'Export ZIP' }).click();
				const [zip] = await Promise.all([page.waitForEvent('download', { timeout: 60_000 }), page.getByRole('button', { name: /^Export/ }).last().click()]);
				const zipPath = join(folder, zip.suggestedFilename());
				await zip.saveAs(zipPath);
				const entries = run('unzip', '-Z1', zipPath).trim().split('\n');
				assert.deepEqual(entries.filter((entry) => entry.endsWith('.png')).length, 3, entries.join(', '));
				run('unzip', '-q', '-o', zipPath, '-d', join(folder, 'carousel'));
				const firstSlide = join(folder, 'carousel', entries.find((entry) => entry.endsWith('slide-01.png'))!);
				run('vips', 'flatten', firstSlide, join(folder, 'slide.v'));
				run('vips', 'crop', join(folder, 'slide.v'), join(folder, 'middle.ppm'), '500', '640', '80', '70');
				const firstColour = 1 + names.indexOf(String(standIn.state.collection('media').get(storyPhotos[0])?.filename));
				assert.equal(colourAt(readFileSync(join(folder, 'middle.ppm')), 0.5, 0.5), firstColour, 'the first slide shows the first chosen photograph');

				// A moment: Add Story in the feed space, its text and a photograph.
				await page.goto(`${flow.appOrigin}/${uid}/${feedSpaceId}`);
				await page.getByRole('button', { name: 'Add Story' }).click();
				await page.getByRole('textbox', { name: 'Title' }).pressSequentially('Quay at noon');
				await page.getByRole('button', { name: 'Next' }).click();
				await page.getByRole('heading', { name: 'Moment', exact: true }).waitFor({ timeout: 20_000 });
				const text = page.getByRole('textbox', { name: 'Text' });
				await text.click();
				await page.keyboard.type('Boats in, nets out.');
				await page.getByRole('heading', { name: 'Moment', exact: true }).click();
				const photoChooser = page.waitForEvent('filechooser');
				await page.getByRole('button', { name: 'Add photo' }).click();
				await (await photoChooser).setFiles(files[3]);
				const moment = () => storyOf(standIn, 'moment')!;
				await until(
					() => moment()?.contentDraft as { blocks: Array<{ slots: Array<{ text?: string; primaryMediaId?: string | null }> }> } | undefined,
					(draft) => !!draft && String(draft.blocks[0].slots[0].text).includes('Boats in, nets out.') && !!draft.blocks[1].slots[0].primaryMediaId,
					'the moment’s text and photograph'
				);
				await shot(page, 'kept-roads-moment');

				// Stopped and started again on the same folder: every page opens on what was made.
				const zinePath = String(zineStack().path);
				const momentPath = String(moment().path);
				await closeWithPage(page, standIn);
				standIn = await keptStandIn(flow, standIn);
				await page.goto(`${flow.appOrigin}${String(story.path)}`);
				assert.deepEqual(await shownStoryPhotos(page), blocks.map((block) => block.slots[0].primaryMediaId), 'the story’s photographs after the restart');
				await page.goto(`${flow.appOrigin}${zinePath}`);
				await page.getByRole('tab', { name: 'Available 4' }).waitFor({ timeout: 20_000 });
				await page.getByRole('button', { name: 'Next spread' }).click();
				await page.getByRole('button', { name: `Page 2, frame 1: ${names[2]}`, exact: true }).waitFor();
				await page.goto(`${flow.appOrigin}${momentPath}`);
				await page.getByText('Boats in, nets out.').first().waitFor({ timeout: 20_000 });
				await until(() => page.locator('.moment-photo-strip img[srcset*="/rendition/"]').count(), (count) => count === 1, 'the moment’s photograph after the restart');
				await shot(page, 'kept-roads-moment-restarted');
				const carousel = await fetch(`${standIn.apiOrigin}/api/stack/${story.id}/instagram-carousel`, { headers: { Authorization: `Bearer ${jwt}` } });
				assert.equal(carousel.status, 200, 'the carousel draft is kept');
			} finally {
				await closeWithPage(page, standIn);
			}
		}
	}
]);

rmSync(folder, { recursive: true, force: true });
