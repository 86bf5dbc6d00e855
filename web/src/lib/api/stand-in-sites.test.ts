// With the demo's stand-in (it serves the accounts' sites itself), the public addresses the
// interface opens are the stand-in's own pages: a story's "View Mode" (its draft), the page
// editor's, "Visit site", and the story once it is published; they follow the stand-in to
// other ports on a kept state. The stand-in's API origin plays the web application's too,
// for the editors' Newsletter button. Read through the interface's own address functions.

import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { StandInControl } from '../../../stand-in/control-client';
import { mediaRenditions } from '../../../stand-in/routes/uploads';
import { startStandIn, type StandIn } from '../../../stand-in/server';
import { fixtureIds, type ServiceRecord } from '../../../stand-in/state';
import { pagePreviewUrl } from '$lib/editor/page/page-sections';
import { previewUrl } from '$lib/editor/story/story-editor';
import { buildServiceOrigins } from '$lib/links/content-policy.js';
import { newsletterViewUrl } from '$lib/publish/publication';

const folders: string[] = [];
let standIn: StandIn | undefined;

afterEach(async () => {
	await standIn?.close();
	standIn = undefined;
});
afterAll(() => Promise.all(folders.map((folder) => rm(folder, { recursive: true, force: true }))));

async function start(stateFolder?: string): Promise<{ standIn: StandIn; call: (method: string, path: string, body?: unknown) => Promise<any> }> {
	standIn = await startStandIn({ apiPort: 0, authPort: 0, storagePort: 0, servesSites: true, stateFolder });
	const token = await new StandInControl(standIn.apiOrigin).token(fixtureIds.ada);
	const origin = standIn.apiOrigin;
	const call = async (method: string, path: string, body?: unknown) => {
		const reply = await fetch(`${origin}/api${path}`, {
			method,
			headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
			body: body === undefined ? undefined : JSON.stringify(body)
		});
		expect(reply.ok, `${method} ${path}: ${reply.status}`).toBe(true);
		return ((await reply.json()) as { data: unknown }).data;
	};
	return { standIn, call };
}

async function open(url: string | null): Promise<{ status: number; text: string; policy: string | null }> {
	expect(url).not.toBeNull();
	const reply = await fetch(url!);
	return { status: reply.status, text: await reply.text(), policy: reply.headers.get('content-security-policy') };
}

describe('the demo’s public sites', () => {
	it('serve a story’s View Mode, its page once published, the site, and a page’s preview', async () => {
		const { standIn: running, call } = await start();
		const ada = (await call('GET', `/account/${fixtureIds.ada}`)) as ServiceRecord;
		expect(ada.url).toBe(`${running.apiOrigin}/site/ada`);

		// A photo story with words, made from a board.
		const now = Date.now();
		running.state.seed({
			media: [{ id: 'site-photo', uid: fixtureIds.ada, type: 'image', isReady: true, width: 3000, height: 2000, formats: mediaRenditions(running.apiOrigin, 'site-photo'), createdAt: now, updatedAt: now, expiresAt: null }]
		});
		await call('POST', '/action', {
			id: 'site-place',
			name: 'board.add-items',
			objectType: 'board',
			objectId: 'board-ada-trip',
			payload: { boardId: 'board-ada-trip', items: [{ id: 'site-photo', kind: 'media', x: 0, y: 0 }] }
		});
		const made = await call('POST', '/stack/from-board/story', { spaceId: fixtureIds.space, boardId: 'board-ada-trip', title: 'Low <tide>', layout: 'issue' });
		const story = running.state.collection('stack').get(made.id)!;
		(story.contentDraft as { blocks: unknown[] }).blocks.push({ id: 'site-words', type: 'grid', slots: [{ id: 'site-words-s1', type: 'text', text: '<p>The boats <em>waited</em> for noon.</p>', slots: [] }] });
		expect(made.url).toBe(`${ada.url}${made.path}`);

		const viewMode = await open(previewUrl(made.url));
		expect(viewMode.status).toBe(200);
		expect(viewMode.text).toContain('Preview of unpublished changes');
		expect(viewMode.text).toContain('<h1>Low &#60;tide&#62;</h1>');
		expect(viewMode.text).toContain('<p>The boats waited for noon.</p>');
		expect(viewMode.text).toContain(`<img src="${running.apiOrigin}/api/media/site-photo/rendition/1280.jpeg"`);
		expect(viewMode.policy).toContain("default-src 'none'");
		// Not published yet: its public address shows nothing but says so.
		expect((await open(made.url)).status).toBe(404);

		await call('POST', `/stack/${made.id}/publish`, { expectedVersion: story.versionDraft, schedule: { now: true, timeZone: 'UTC' }, platform: { visibility: 'public' } });
		const live = await open(made.url);
		expect(live.status).toBe(200);
		expect(live.text).not.toContain('Preview of unpublished changes');
		const site = await open(ada.url as string);
		expect(site.text).toContain(`href="/site/ada${made.path}"`);
		expect(site.text).toContain('Morning at the harbour');

		// Grace's home page, as the page editor's View Mode asks for it.
		const grace = running.state.collection('account').get(fixtureIds.grace)!;
		const home = running.state.collection('stack').get(fixtureIds.gracePage)!;
		const pagePreview = await open(pagePreviewUrl(grace.url, home.path, home.url));
		expect(pagePreview.status).toBe(200);
		expect(pagePreview.text).toContain('Grace Hopper');
		expect((await open(`${running.apiOrigin}/site/nobody/home`)).status).toBe(404);
	});

	it('serve the newsletter view the editors’ Newsletter button opens on the web application’s origin', async () => {
		// A build against the stand-in names its API origin as the web application's.
		const built = buildServiceOrigins({});
		expect(built.app).toBe(built.api);
		const { standIn: running } = await start();
		const story = running.state.collection('stack').get(fixtureIds.story)!;
		const view = await open(newsletterViewUrl(running.apiOrigin, String(story.path)) ?? null);
		expect(view.status).toBe(200);
		expect(view.text).toContain('Ada Lovelace · Newsletter');
		expect(view.text).toContain(`<h1>${String(story.title)}</h1>`);
		expect(view.text).toContain(`<a href="${String(story.url)}">Read the whole story</a>`);
		expect(view.policy).toContain("default-src 'none'");

		// A path names a stack within its account: of two accounts' stacks there, the one changed last.
		const shared = '/harbour/low-tide';
		const stored = (id: string, updatedAt: number) => ({ ...running.state.collection('stack').get(id)!, path: shared, updatedAt });
		running.state.seed({ stack: [stored(fixtureIds.story, 1), stored(fixtureIds.graceStory, 2)] });
		const grace = await open(`${running.apiOrigin}${shared}/newsletter`);
		expect(grace.text).toContain('Grace Hopper · Newsletter');

		expect((await open(`${running.apiOrigin}/nowhere/newsletter`)).status).toBe(404);
		expect((await open(`${running.apiOrigin}/newsletter`)).status).toBe(404);
	});

	it('move the addresses of a kept state to the ports of a later start', async () => {
		const folder = await mkdtemp(join(tmpdir(), 'stand-in-sites-'));
		folders.push(folder);
		const first = await start(folder);
		const made = await first.call('POST', '/stack', { spaceId: fixtureIds.space, type: 'story', title: 'Harbour lights' });
		const firstOrigin = first.standIn.apiOrigin;
		await first.standIn.close();
		standIn = undefined;

		const second = await start(folder);
		expect(second.standIn.apiOrigin).not.toBe(firstOrigin);
		const moved = await second.call('GET', `/stack/${made.id}`);
		expect(moved.url).toBe(`${second.standIn.apiOrigin}/site/ada${made.path}`);
		expect((await open(previewUrl(moved.url))).status).toBe(200);
	});
});
