// Records as another client or a compromised service could send them, seeded into the
// stand-in and opened on the real pages in Chromium: paths that are script addresses or
// lead to other hosts, a colour that adds declarations, a picture on a foreign host, a
// title with a right-to-left override. Clicking every such link runs no script and
// leaves the window where it is; the page's policy stops script that slipped into the
// page; and a save that fails on the way keeps what the user typed until the service
// takes it (as does a reload with the caret still in the field), while a refusal is shown
// and taken back.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';

const ada = fixtureIds.ada;

async function until<T>(read: () => Promise<T> | T, done: (value: T) => boolean, what: string, attempts = 300): Promise<T> {
	for (let attempt = 0; attempt < attempts; attempt += 1) {
		const value = await read();
		if (done(value)) return value;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	throw new Error(`timed out waiting for ${what}`);
}

const signIn = (flow: Flow) => openSignedIn(flow, ada);

const stack = (flow: Flow, id: string) => structuredClone(flow.standIn.state.collection('stack').get(id)!) as ServiceRecord & Record<string, unknown>;

/** Script in a link or a page global sets this; it must stay unset. */
const pwned = (page: Page) => page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned ?? null);

const hostilePaths = {
	space: 'javascript:window.__pwned="space"',
	second: '\u0001javascript:window.__pwned="story"',
	draft: '//evil.example/x'
};

/** Ada's space and two of her stories with hostile paths; the first story stays openable. */
async function seedHostilePaths(flow: Flow): Promise<void> {
	const space = stack(flow, fixtureIds.space);
	space.path = hostilePaths.space;
	// A space with a public address gets the link above its stories' titles.
	space.url = 'https://ada.example.test';
	const second = stack(flow, fixtureIds.secondStory);
	second.path = hostilePaths.second;
	second.title = 'Salt \u202Egpj.exe';
	(second.contentDraft as Record<string, unknown>).title = second.title;
	const draft = stack(flow, fixtureIds.draftStory);
	draft.path = hostilePaths.draft;
	draft.title = 'Elsewhere';
	(draft.contentDraft as Record<string, unknown>).title = 'Elsewhere';
	await flow.control.seed({ stack: [space, second, draft] });
}

/** Clicks every element the locator finds (links or what stands in their place). */
async function clickAll(page: Page, selector: string): Promise<number> {
	const targets = page.locator(selector);
	const count = await targets.count();
	for (let index = 0; index < count; index += 1) await targets.nth(index).click({ timeout: 5000 }).catch(() => undefined);
	return count;
}

/** Every link on the page whose address is neither an in-app path nor an http(s) address. */
const badHrefs = (page: Page) =>
	page.evaluate(() =>
		[...document.querySelectorAll('a[href], area[href]')]
			.map((element) => element.getAttribute('href') ?? '')
			.filter((href) => !(href.startsWith('/') && !href.startsWith('//')) && !/^https?:\/\//i.test(href) && !href.startsWith('#') && !href.startsWith('mailto:') && !href.startsWith('tel:'))
	);

async function expectUnmoved(flow: Flow, where: string, popups: string[]): Promise<void> {
	assert.equal(await pwned(flow.page), null, `no script ran (${where})`);
	assert.equal(new URL(flow.page.url()).origin, flow.appOrigin, `the window stayed in the app (${where})`);
	assert.deepEqual(popups, [], `nothing opened elsewhere (${where})`);
	assert.deepEqual(await badHrefs(flow.page), [], `no script or foreign link on the page (${where})`);
}

/** The first story with one text slot holding `text`. */
async function seedTextStory(flow: Flow, text: string): Promise<{ path: string; slotId: string }> {
	const story = stack(flow, fixtureIds.story);
	const slotId = 'hostile-text';
	const composition = { padding: ['m', 'm'], slots: [{ gridColumnStart: 3, gridColumnEnd: 11, zIndex: 1 }] };
	const slot = { id: slotId, type: 'text', sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], properties: {}, text: `<p>${text}</p>`, slots: [] };
	story.contentDraft = { title: 'Harbour', blocks: [{ id: 'hb1', type: 'grid', presetName: 'wide', properties: {}, slots: [slot], composition, compositionM: composition }] };
	await flow.control.seed({ stack: [story] });
	return { path: String(story.path), slotId };
}

const storedSlotText = (flow: Flow, slotId: string) =>
	String(
		((flow.standIn.state.collection('stack').get(fixtureIds.story) as unknown as { contentDraft: { blocks: Array<{ slots: Array<{ id: string; text?: string }> }> } }).contentDraft.blocks
			.flatMap((block) => block.slots)
			.find((slot) => slot.id === slotId)?.text ?? '')
	);

async function typeAtEnd(page: Page, slotId: string, text: string): Promise<void> {
	const editor = page.locator(`.text-slot-editor[data-slot-id="${slotId}"] [contenteditable="true"]`).first();
	await editor.waitFor();
	await editor.click();
	await page.keyboard.press('End');
	await page.keyboard.type(text);
	await page.locator('.story-heading').click({ position: { x: 20, y: 20 } });
}

await runFlows('hostile records', [
	{
		name: 'seeded script and foreign paths are no links anywhere: clicking them runs nothing and leaves the window where it is',
		expectedConsoleErrors: ['Content Security Policy'],
		async run(flow) {
			await signIn(flow);
			await seedHostilePaths(flow);
			const popups: string[] = [];
			flow.context.on('page', (page) => popups.push(page.url()));
			await flow.page.setViewportSize({ width: 1280, height: 900 });

			// The archive: the space's carousel title, "All stories" and the story cards.
			await flow.page.goto(`${flow.appOrigin}/archive`);
			await flow.page.getByRole('heading', { name: 'Ada’s space' }).first().waitFor();
			assert.equal(await flow.page.getByRole('link', { name: 'All stories' }).count(), 0, 'a space without an in-app path has no "All stories" link');
			await flow.page.getByRole('heading', { name: 'Ada’s space' }).first().click();
			await clickAll(flow.page, '.story-card__link');
			await shot(flow.page, 'hostile-archive');
			await expectUnmoved(flow, 'archive', popups);
			await flow.page.goto(`${flow.appOrigin}/archive`);

			// The story editor: the space link above the title, the breadcrumb and the story switch.
			await flow.page.goto(`${flow.appOrigin}/${ada}/${fixtureIds.story}`);
			await flow.page.locator('.story-heading [contenteditable="true"]').first().waitFor();
			await flow.page.locator('.story-heading .space-link').click();
			await clickAll(flow.page, 'nav[aria-label="Breadcrumbs"] a, nav[aria-label="Breadcrumbs"] .crumb');
			await flow.page.getByRole('button', { name: 'Switch Story' }).click();
			const menu = flow.page.getByRole('menu', { name: 'Stories' });
			await menu.waitFor();
			assert.equal(await menu.getByRole('menuitem', { name: 'Elsewhere' }).getAttribute('href'), null, 'a story at another host is no link');
			await menu.getByRole('menuitem', { name: 'Elsewhere' }).click({ force: true });
			await menu.getByRole('menuitem', { name: /^Salt/ }).click({ force: true });
			// The override is not shown, and the title is isolated from the text around it.
			assert.equal(await menu.getByRole('menuitem', { name: /^Salt/ }).innerText(), 'Salt gpj.exe');
			assert.equal(await menu.getByRole('menuitem', { name: /^Salt/ }).locator('[dir="auto"]').count(), 1);
			await shot(flow.page, 'hostile-story-editor');
			await expectUnmoved(flow, 'story editor', popups);

			// The board path bar of a board opened from the space.
			await flow.page.goto(`${flow.appOrigin}/board/board-ada-trip?space=${fixtureIds.space}`);
			const bar = flow.page.getByRole('navigation', { name: 'Board path' });
			await bar.getByText('Ada’s space').waitFor();
			assert.equal(await bar.getByRole('link', { name: 'Ada’s space' }).count(), 0, 'the space of a script path is no link');
			await bar.getByText('Ada’s space').click();
			await expectUnmoved(flow, 'board path bar', popups);

			// The space editor: story tiles and "Edit story".
			await flow.page.goto(`${flow.appOrigin}/ada`);
			await flow.page.locator('.space-editor').waitFor();
			await until(() => flow.page.locator('.space-editor').innerText(), (text) => text.includes('Elsewhere'), 'the story tiles');
			assert.equal(await flow.page.locator('.space-editor').getByRole('link', { name: 'Elsewhere' }).count(), 0);
			await clickAll(flow.page, '.space-editor a');
			await expectUnmoved(flow, 'space editor', popups);
		}
	},
	{
		name: 'the page’s policy runs no script that slipped into the page, and no javascript: address',
		expectedConsoleErrors: ['Content Security Policy'],
		async run(flow) {
			await signIn(flow);
			await flow.page.goto(`${flow.appOrigin}/library`);
			await flow.page.getByRole('heading', { level: 1, name: 'Library' }).waitFor();
			const policy = await flow.page.evaluate(() => document.querySelector('meta[http-equiv="content-security-policy"]')?.getAttribute('content') ?? '');
			for (const part of ["object-src 'none'", "base-uri 'none'", "form-action 'none'"]) assert.ok(policy.includes(part), part);
			await flow.page.evaluate(() => {
				const holder = document.createElement('div');
				holder.innerHTML = '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onload="window.__pwned=\'handler\'"><a id="hostile" href="javascript:window.__pwned=\'link\'">x</a>';
				document.body.append(holder);
				const script = document.createElement('script');
				script.textContent = 'window.__pwned = "inline"';
				document.body.append(script);
				(document.getElementById('hostile') as HTMLAnchorElement).click();
			});
			await new Promise((resolve) => setTimeout(resolve, 300));
			assert.equal(await pwned(flow.page), null);
			// The page's own scripts still run: the interface works on.
			await flow.page.getByRole('heading', { level: 1, name: 'Library' }).waitFor();
		}
	},
	{
		name: 'a headline colour that adds declarations and a foreign picture are dropped',
		async run(flow) {
			await signIn(flow);
			const story = stack(flow, fixtureIds.story);
			const draft = story.contentDraft as { blocks: Array<{ slots: Array<Record<string, unknown>> }> };
			draft.blocks[0].slots[0].properties = { color: 'red;position:fixed;inset:0;background:url(https://tracker.example/x.png)' };
			draft.blocks[0].slots[0].text = 'Harbour headline';
			(story.contentDraft as Record<string, unknown>).background = 'url(https://tracker.example/bg.png)';
			const space = stack(flow, fixtureIds.space);
			space.thumbnailUrl = 'https://tracker.example/thumb.png';
			const second = stack(flow, fixtureIds.secondStory);
			second.thumbnailUrl = 'https://tracker.example/second.png';
			await flow.control.seed({ stack: [story, space, second] });
			const foreign: string[] = [];
			flow.page.on('request', (request) => {
				if (request.url().includes('tracker.example')) foreign.push(request.url());
			});
			await flow.page.goto(`${flow.appOrigin}/${ada}/${fixtureIds.story}`);
			await flow.page.getByText('Harbour headline').waitFor();
			const styles = await flow.page.evaluate(() =>
				[...document.querySelectorAll<HTMLElement>('[style]')].map((element) => element.getAttribute('style') ?? '').filter((style) => /tracker|position:\s*fixed/.test(style))
			);
			assert.deepEqual(styles, []);
			await flow.page.goto(`${flow.appOrigin}/archive`);
			await flow.page.getByRole('heading', { name: 'Ada’s space' }).first().waitFor();
			await new Promise((resolve) => setTimeout(resolve, 300));
			assert.deepEqual(foreign, [], 'nothing was loaded from the foreign host');
		}
	},
	{
		name: 'a text slot keeps what was typed through a 500, a dropped connection, a reply that is not JSON and one of the wrong shape',
		expectedConsoleErrors: ['500 (Internal Server Error)', 'ERR_EMPTY_RESPONSE', 'Failed to fetch', 'ActionProcessor: error'],
		async run(flow) {
			await signIn(flow);
			const { path, slotId } = await seedTextStory(flow, 'Tide');
			await flow.page.setViewportSize({ width: 1280, height: 900 });
			await flow.page.goto(`${flow.appOrigin}${path}`);
			const failures = [
				['a 500', { status: 500 }],
				['a dropped connection', { status: 0 }],
				['a reply that is not JSON', { status: 200, body: 'not json {' }],
				['a reply of the wrong shape', { status: 200, body: { data: {} } }]
			] as const;
			let expected = 'Tide';
			for (const [what, failure] of failures) {
				// Every send fails until the note shows: Chromium itself sends a request again
				// when a reused connection drops before any answer.
				await flow.control.failNext({ pathPattern: '^/api/action$', method: 'POST', times: 0, ...failure });
				const word = ` ${what.split(' ').at(-1)}`;
				expected += word;
				await typeAtEnd(flow.page, slotId, word);
				await flow.page
					.getByText('Not saved yet — trying again…')
					.waitFor({ timeout: 10_000 })
					.catch(async (error: Error) => {
						const sends = (await flow.control.requests()).filter((request) => request.path === '/api/action').map((request) => (request.body as { id?: string })?.id);
						throw new Error(`no note after ${what} (sends ${JSON.stringify(sends)}): ${error.message}`);
					});
				await shot(flow.page, `hostile-unsaved-${failure.status}`);
				assert.ok((await flow.page.locator(`.text-slot-editor[data-slot-id="${slotId}"]`).innerText()).includes(expected), `the field keeps the text after ${what}`);
				await flow.control.clearFailures();
				// The next try gets through: the note goes and the service holds the text.
				await until(() => storedSlotText(flow, slotId), (text) => text.includes(expected), `the text saved after ${what}`);
				await flow.page.getByText('Not saved yet — trying again…').waitFor({ state: 'detached', timeout: 10_000 });
			}
			await flow.page.reload();
			await flow.page.locator(`.text-slot-editor[data-slot-id="${slotId}"]`).getByText(expected).waitFor();
		}
	},
	{
		name: 'what was typed while saves fail survives a reload and leaving the editor, and is sent once the service answers',
		expectedConsoleErrors: ['500 (Internal Server Error)', 'ActionProcessor: error'],
		async run(flow) {
			await signIn(flow);
			const { path, slotId } = await seedTextStory(flow, 'Tide');
			await flow.page.setViewportSize({ width: 1280, height: 900 });
			await flow.page.goto(`${flow.appOrigin}${path}`);
			const field = flow.page.locator(`.text-slot-editor[data-slot-id="${slotId}"]`);
			const note = flow.page.getByText('Not saved yet — trying again…');
			const warnings: string[] = [];
			flow.page.on('dialog', (dialog) => {
				warnings.push(dialog.type());
				void dialog.accept();
			});

			await flow.control.failNext({ pathPattern: '^/api/action$', method: 'POST', times: 0, status: 500 });
			await typeAtEnd(flow.page, slotId, ' at dawn');
			await note.waitFor();
			await flow.page.reload();
			assert.deepEqual(warnings, ['beforeunload'], 'the window asks before a reload loses nothing');
			// The reloaded editor shows what was typed, and says it is not saved yet.
			await field.getByText('Tide at dawn').waitFor();
			await note.waitFor();
			await shot(flow.page, 'hostile-unsaved-after-reload');
			assert.equal(storedSlotText(flow, slotId), '<p>Tide</p>');

			// Left for In Work and opened again while the service still fails: still there.
			await typeAtEnd(flow.page, slotId, ' and dusk');
			await flow.page.getByRole('link', { name: /^Create/ }).click();
			// The editor gives the failing save its time to settle first, then goes on.
			await flow.page.getByRole('heading', { level: 1, name: 'In Work' }).first().waitFor({ timeout: 20_000 });
			await flow.page.goBack();
			await field.getByText('Tide at dawn and dusk').waitFor();
			await note.waitFor();
			assert.equal(storedSlotText(flow, slotId), '<p>Tide</p>');

			// Away from the editor, the service answers again: the text is sent from there.
			await flow.page.goForward();
			await flow.page.getByRole('heading', { level: 1, name: 'In Work' }).first().waitFor();
			await flow.control.clearFailures();
			await until(() => storedSlotText(flow, slotId), (text) => text.includes('Tide at dawn and dusk'), 'the text saved from In Work', 1200);
			// Once the answers are in, the window keeps nothing more.
			await until(() => flow.page.evaluate((key) => sessionStorage.getItem(key), `vl.unsaved-edits.${ada}`), (kept) => kept === null, 'the kept edits forgotten');
			warnings.length = 0;
			await flow.page.reload();
			assert.deepEqual(warnings, [], 'nothing left to warn about');
			await flow.page.goto(`${flow.appOrigin}${path}`);
			await field.getByText('Tide at dawn and dusk').waitFor();
			assert.equal(await note.count(), 0);
		}
	},
	{
		name: 'text still in its field, the caret in it, is saved before a reload, which asks while the save is on its way',
		async run(flow) {
			await signIn(flow);
			const { path, slotId } = await seedTextStory(flow, 'Tide');
			await flow.page.setViewportSize({ width: 1280, height: 900 });
			await flow.page.goto(`${flow.appOrigin}${path}`);
			const warnings: string[] = [];
			flow.page.on('dialog', (dialog) => {
				warnings.push(dialog.type());
				void dialog.accept();
			});
			// Typed, and the field never left.
			await flow.page.locator(`.text-slot-editor[data-slot-id="${slotId}"] [contenteditable="true"]`).first().click();
			await flow.page.keyboard.press('End');
			await flow.page.keyboard.type(' at dawn');
			await flow.page.reload();
			assert.deepEqual(warnings, ['beforeunload'], 'the window asks while the save is on its way');
			await flow.page.locator(`.text-slot-editor[data-slot-id="${slotId}"]`).getByText('Tide at dawn').waitFor();
			await until(() => storedSlotText(flow, slotId), (text) => text.includes('Tide at dawn'), 'the text saved');
		}
	},
	{
		name: 'a refused edit is reported with the service’s text, without its overrides, and taken back where the user sees it',
		expectedConsoleErrors: ['422 (Unprocessable Entity)', 'ActionProcessor: error'],
		async run(flow) {
			await signIn(flow);
			const { path, slotId } = await seedTextStory(flow, 'Tide');
			await flow.page.goto(`${flow.appOrigin}${path}`);
			await flow.control.failNext({ pathPattern: '^/api/action$', method: 'POST', status: 422, body: { message: 'Text slots may not mention the kraken of \u202Egpj.exe' } });
			await typeAtEnd(flow.page, slotId, ' kraken');
			const refusal = flow.page.getByRole('region', { name: 'Messages' }).getByRole('alert');
			await refusal.getByText('Text slots may not mention the kraken of gpj.exe', { exact: true }).waitFor();
			assert.doesNotMatch(await refusal.innerText(), /[\u202a-\u202e]/, 'the toast shows no override');
			await until(() => flow.page.locator(`.text-slot-editor[data-slot-id="${slotId}"]`).innerText(), (text) => !text.includes('kraken'), 'the field taken back');
			assert.equal(storedSlotText(flow, slotId), '<p>Tide</p>');
		}
	},
	{
		name: 'the Archive says why its list failed without the service’s overrides',
		expectedConsoleErrors: ['409 (Conflict)', 'list load failed'],
		async run(flow) {
			await signIn(flow);
			// Every load fails: the list loads again when the live connection comes up, and a
			// load that ends after a newer one started is dropped with its error.
			await flow.control.failNext({ pathPattern: '^/api/stack/archive$', method: 'GET', status: 409, body: { error: { message: 'The archive of \u202Egpj.exe is being moved' } }, times: 0 });
			await flow.page.goto(`${flow.appOrigin}/archive`);
			const alert = flow.page.getByRole('alert').filter({ hasText: 'Try again' });
			await alert.getByText('The archive of gpj.exe is being moved', { exact: true }).waitFor();
			assert.doesNotMatch(await alert.innerText(), /[\u202a-\u202e]/, 'the list’s error shows no override');
		}
	},
	{
		name: 'a title with a right-to-left override reads as sent in the story heading, the notifications and In Work; the panel says when its answer is wrong and keeps the newest of a long list',
		expectedConsoleErrors: ['Notifications: refresh failed'],
		async run(flow) {
			await signIn(flow);
			const spoof = 'Invoice \u202Efdp.exe';
			const space = stack(flow, fixtureIds.space);
			space.title = spoof;
			(space.contentDraft as Record<string, unknown>).title = spoof;
			const draft = stack(flow, fixtureIds.draftStory);
			(draft.contentDraft as Record<string, unknown>).title = `Draft ${spoof}`;
			const now = Date.now();
			const note = (id: string, minutesAgo: number, extra: Record<string, unknown> = {}) => ({
				id,
				uid: ada,
				category: 'Subscribers',
				message: `New subscriber ${id}`,
				createdAt: new Date(now - minutesAgo * 60_000).toISOString(),
				url: null,
				readAt: null,
				actionRequired: false,
				expiresAt: null,
				...extra
			});
			await flow.control.seed({ stack: [space, draft], notification: [note('spoof', 0, { category: spoof, message: `Open ${spoof} now` })] });
			const shown = (text: string) => text.replace(/[\u202a-\u202e\u2066-\u2069]/g, '');
			const hasControls = (text: string) => /[\u202a-\u202e\u2066-\u2069]/.test(text);

			await flow.page.setViewportSize({ width: 1280, height: 900 });
			await flow.page.goto(`${flow.appOrigin}/in-work`);
			const spaceHeading = flow.page.getByRole('heading', { name: shown(spoof) });
			await spaceHeading.waitFor();
			assert.equal(hasControls(await spaceHeading.innerText()), false, 'the In Work space heading');

			const bell = flow.page.getByRole('button', { name: /^Notifications/ });
			await bell.click();
			const panel = flow.page.getByRole('dialog', { name: 'Notifications' });
			await panel.getByText(`Open ${shown(spoof)} now`).waitFor();
			assert.equal(hasControls(await panel.innerText()), false, 'the notifications panel');
			await shot(flow.page, 'hostile-notifications-spoof');

			// An answer that is no notification list is an error, not an empty list.
			await flow.control.failNext({ pathPattern: '^/api/notification$', method: 'GET', status: 200, body: { data: { notes: [] } } });
			await bell.click();
			await bell.click();
			await panel.getByText('Could not refresh notifications. Please try again.').waitFor();
			assert.equal(await panel.getByText('No notifications yet').count(), 0);
			await shot(flow.page, 'hostile-notifications-wrong-answer');

			// A very long list, oldest first: the panel shows the newest 50.
			const long = Array.from({ length: 20_000 }, (_, index) => note(`long-${index}`, 20_000 - index));
			await flow.control.failNext({ pathPattern: '^/api/notification$', method: 'GET', status: 200, body: { data: { notifications: long, unreadCount: 20_000 } } });
			await panel.getByRole('button', { name: 'Retry' }).click();
			await panel.getByText('New subscriber long-19999').waitFor();
			assert.equal(await panel.getByRole('listitem').count(), 50);
			assert.equal(await panel.getByText('New subscriber long-19950').count(), 1);
			assert.equal(await panel.getByText('New subscriber long-19949').count(), 0);
			await shot(flow.page, 'hostile-notifications-long');
			await flow.page.keyboard.press('Escape');

			await flow.page.goto(`${flow.appOrigin}/${ada}/${fixtureIds.draftStory}`);
			const title = flow.page.locator('.story-heading .title h1');
			await title.waitFor();
			assert.equal(await title.innerText(), `Draft ${shown(spoof)}`, 'the story heading');
			assert.equal(hasControls(await flow.page.locator('.story-heading').innerText()), false, 'the story heading and its space link');
		}
	},
	{
		name: 'a board whose record has wrong types still opens',
		async run(flow) {
			await signIn(flow);
			const board = structuredClone(flow.standIn.state.collection('board').get('board-ada-trip')!) as ServiceRecord & Record<string, unknown>;
			Object.assign(board, { name: 42, stories: { id: 's1' }, thumbnailUrls: 'https://tracker.example/t.png', publishedBoardIds: 'b2' });
			await flow.control.seed({ board: [board] });
			await flow.page.goto(`${flow.appOrigin}/board/board-ada-trip`);
			await flow.page.locator('[data-board-page="board-ada-trip"]').waitFor();
			await flow.page.locator('button.vl-board-title').getByText('Untitled').waitFor();
		}
	},
	{
		name: 'a story the editors cannot read, one over the block limit and an unreadable answer each say so at once',
		expectedConsoleErrors: ['Failed to load resource'],
		async run(flow) {
			await signIn(flow);
			const broken = stack(flow, fixtureIds.story);
			broken.contentDraft = { blocks: {} };
			const huge = stack(flow, fixtureIds.secondStory);
			huge.contentDraft = { blocks: Array.from({ length: 2000 }, (_, index) => ({ id: `b${index}`, type: 'grid', slots: [{ id: `s${index}`, type: 'text', text: '<p>x</p>' }] })) };
			await flow.control.seed({ stack: [broken, huge] });
			await flow.page.goto(`${flow.appOrigin}/${ada}/${fixtureIds.story}`);
			await flow.page.getByText(/^This story could not be read: contentDraft\.blocks/).waitFor();
			const answered = flow.page.waitForResponse((response) => response.url().includes('/api/stack/by-slug')).then(() => Date.now());
			await flow.page.goto(`${flow.appOrigin}/${ada}/${fixtureIds.secondStory}`);
			await flow.page.getByText('This story could not be read: it holds 2000 blocks, more than the 100 a story can hold.').waitFor();
			console.log(`  over-limit story refused ${Date.now() - (await answered)} ms after the service answered`);
			await flow.control.failNext({ pathPattern: '^/api/stack/by-slug', status: 200, body: 'not json {' });
			await flow.page.goto(`${flow.appOrigin}/${ada}/${fixtureIds.draftStory}`);
			await flow.page.getByText('The service’s answer could not be read.').waitFor();
			await shot(flow.page, 'hostile-unreadable');
		}
	}
]);
