// The page editor in Chromium against the stand-in: an empty page offers its large "+",
// the picker "Add a section" holds the focus and gives it back, "Text + Image" is added
// with its default text, a story index opens its settings at once, a site footer keeps
// footer sections and the footer category away, and, with WebGL 2 switched off, an empty
// image slot still offers its media button.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, pageFixtureIds, pageFixtures, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { shot } from './support/screenshots';
import { until } from './support/stand-in-reads';
import { readyPhoto } from './support/stand-in-media';

const ada = fixtureIds.ada;
const pageId = pageFixtureIds.page;

function slot(id: string, name: string | null, type = 'empty', text = ''): Record<string, unknown> {
	return { id, name, type, sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text, properties: {}, slots: [] };
}

function section(id: string, type: string, presetName: string, slots: Record<string, unknown>[], properties: Record<string, string> = {}) {
	const composition = { padding: ['m', 'm'], slots: slots.map(() => ({ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 })) };
	return { id, type, presetName, properties, slots, composition, compositionM: composition };
}

/** Ada's page with the given sections. */
function pageWith(blocks: unknown[]): ServiceRecord {
	const page = pageFixtures().stack.find((stack) => stack.id === pageId)!;
	return { ...page, contentDraft: { title: 'Home', blocks, mediaIds: [] } };
}

async function openPage(flow: Flow, page: ServiceRecord, accountProperties: Record<string, unknown> = {}): Promise<void> {
	const fixtures = pageFixtures();
	await flow.control.seed({ stack: [...fixtures.stack.filter((stack) => stack.id !== pageId), page] });
	const jwt = await flow.control.token(ada);
	const account = { ...flow.standIn.state.collection('account').get(ada)!, properties: accountProperties };
	await flow.control.seed({ account: [account] });
	flow.native.setCommands({ get_auth_session: { jwt, account }, set_auth_jwt: { ok: true } });
	await flow.page.setViewportSize({ width: 1280, height: 860 });
	await flow.page.goto(`${flow.appOrigin}/${ada}/${String(page.slug)}`);
	await flow.page.getByRole('heading', { name: 'Home' }).waitFor();
}

async function actionsPosted(flow: Flow, name?: string): Promise<Array<Record<string, unknown>>> {
	const requests = await flow.control.requests('api');
	return requests
		.filter((request) => request.method === 'POST' && request.path === '/api/action')
		.map((request) => request.body as Record<string, unknown>)
		.filter((body) => name === undefined || body.name === name);
}

const plus = (page: Page) => page.getByRole('button', { name: 'Add composition' });
const picker = (page: Page) => page.getByRole('dialog', { name: 'Add a section' });
const defaultText = 'Use this space to introduce your idea and tell people what makes it special.';

await runFlows('page-editor', [
	{
		name: 'an empty page adds "Text + Image" with its default text; the picker gives the focus back',
		async run(flow) {
			await openPage(flow, pageWith([]));
			await plus(flow.page).waitFor();
			await shot(flow.page, 'page-editor-empty');
			await plus(flow.page).click();
			await picker(flow.page).waitFor();
			assert.equal(await flow.page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Close section picker');
			assert.equal(await flow.page.evaluate(() => document.body.style.overflow), 'hidden');
			await shot(flow.page, 'page-editor-picker');
			await flow.page.keyboard.press('Escape');
			await picker(flow.page).waitFor({ state: 'detached' });
			assert.equal(await flow.page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Add composition');

			await plus(flow.page).click();
			await picker(flow.page).getByRole('button', { name: 'Add Text + Image' }).click();
			await picker(flow.page).waitFor({ state: 'detached' });
			await flow.page.getByText(defaultText).waitFor();
			const sent = await until(() => actionsPosted(flow), (list) => list.some((action) => action.name === 'slot.setText'), 'the text');
			assert.deepEqual(
				sent.map((action) => action.name),
				['block.add', 'slot.setText']
			);
			const add = sent[0].payload as Record<string, unknown>;
			assert.equal(add.presetName, 'page-grid-text-image-section');
			assert.equal(add.index, 0);
			const text = sent[1].payload as Record<string, unknown>;
			assert.equal(text.slotId, (add.slotIds as string[])[0]);
			assert.match(String(text.text), /^<h2>Make something wonderful<\/h2>/);
			// The image slot beside it waits for media with its artwork.
			await flow.page.getByText('Select media').waitFor();
		}
	},
	{
		name: 'adding a story index opens "Story Index Settings" at once and saves the source',
		async run(flow) {
			await openPage(flow, pageWith([]));
			await plus(flow.page).click();
			await picker(flow.page).getByRole('button', { name: 'Stories', exact: true }).click();
			await picker(flow.page).getByRole('button', { name: 'Add Story Index' }).click();
			const settings = flow.page.getByRole('form', { name: 'Story Index Settings' });
			await settings.waitFor();
			await settings.getByLabel('Story source').selectOption({ label: 'Journal' });
			await settings.getByLabel('Featured Stories only').check();
			await shot(flow.page, 'page-editor-story-index-settings');
			await settings.getByRole('button', { name: 'Save' }).click();
			await settings.waitFor({ state: 'detached' });
			const saved = await until(() => actionsPosted(flow, 'block.set-story-index'), (list) => list.length > 0, 'the save');
			assert.deepEqual(
				{ ...(saved[0].payload as Record<string, unknown>), blockId: undefined },
				{ stackId: pageId, blockId: undefined, spaceId: pageFixtureIds.journal, featuredOnly: true }
			);
			await flow.page.getByRole('link', { name: 'Field notes' }).waitFor();
			assert.equal(await flow.page.getByRole('link', { name: 'Winter light' }).count(), 0);
		}
	},
	{
		name: 'a page with a hero, a text section and a story index shows each section',
		async run(flow) {
			await openPage(
				flow,
				pageWith([
					section('hero', 'page-hero-section', 'page-hero-section', [slot('hero-image', 'image')]),
					section('text', 'page-text-section', 'page-text-section', [slot('text-head', 'headline'), slot('text-body', 'text', 'text', '<p class="page-rich-text-paragraph">We build boats by hand, one at a time.</p>')], {
						headline: '<h2>About the yard</h2>',
						collapsible: 'true'
					}),
					section('index', 'page-featured-content-section', 'page-story-index-section', [], { headline: '<h2>Stories</h2>', spaceId: '', featuredOnly: '' }),
					section('gone', 'page-featured-content-section', 'page-story-index-section', [], { spaceId: 'space-deleted', featuredOnly: '' }),
					section('featured', 'page-featured-content-section', 'page-featured-stories-section', [], { spaceId: pageFixtureIds.journal }),
					section('cta', 'page-cta-section', 'page-cta-section', [slot('cta-image', 'image'), slot('cta-text', null)], {
						headline: '<h2>Visit the yard</h2>',
						buttonText: 'Book a visit',
						buttonLink: 'javascript:alert(1)'
					})
				])
			);
			await flow.page.getByText('We build boats by hand, one at a time.').waitFor();
			await flow.page.getByRole('button', { name: 'Read more' }).waitFor();
			// The page scales its padding with the side panel as a story does.
			const zoomPadding = () => flow.page.locator('.vl-page').evaluate((page) => getComputedStyle(page).getPropertyValue('--zoom-padding').trim());
			const panelOpen = (await flow.page.getByRole('complementary', { name: 'Side panel' }).count()) > 0;
			assert.equal(await zoomPadding(), panelOpen ? '0.5' : '1');
			await flow.page.getByRole('button', { name: 'Left Panel' }).click();
			assert.equal(await zoomPadding(), panelOpen ? '1' : '0.5');
			await flow.page.getByRole('button', { name: 'Left Panel' }).click();
			await flow.page.getByRole('link', { name: 'Winter light' }).waitFor();
			await flow.page
				.getByText('The selected Space no longer exists. Choose another source in the settings — until then this section is left out of the published Page.')
				.waitFor();
			await shot(flow.page, 'page-editor-sections');
			await flow.page.getByRole('link', { name: 'Winter light' }).scrollIntoViewIfNeeded();
			await shot(flow.page, 'page-editor-story-index');
			// Featured stories first; a button whose link fails the rule is no link.
			await flow.page.getByRole('link', { name: 'Field notes' }).nth(1).waitFor();
			await flow.page.getByRole('button', { name: 'Book a visit' }).scrollIntoViewIfNeeded();
			assert.equal(await flow.page.getByRole('link', { name: 'Book a visit' }).count(), 0);
			await shot(flow.page, 'page-editor-cta');
			// Selecting the text section shows its tools; moving it down is one action.
			await flow.page.locator('[data-block-id="text"]').click({ position: { x: 8, y: 8 } });
			await shot(flow.page, 'page-editor-selected');
			await flow.page.getByRole('button', { name: 'Move section down' }).click();
			const moved = await until(() => actionsPosted(flow, 'block.move'), (list) => list.length > 0, 'the move');
			assert.deepEqual(moved[0].payload, { blockId: 'text', stackId: pageId, direction: 1 });
		}
	},
	{
		name: 'with a site footer the page and its list leave footer sections out and the picker has no footer category',
		async run(flow) {
			await openPage(
				flow,
				pageWith([
					section('intro', 'page-headline-section', 'page-headline-section', [], { headline: '<h1>Welcome</h1>' }),
					section('old-footer', 'page-footer-section', 'page-footer-section', [slot('old-footer-s1', 'headline')], { headline: 'Per-page footer' })
				]),
				{ branding: { footer: { style: 'classic', headline: 'Letters from the yard' } } }
			);
			await flow.page.getByText('Letters from the yard').waitFor();
			assert.equal(await flow.page.getByText('Per-page footer').count(), 0);
			await flow.page.getByRole('button', { name: 'Left Panel' }).click();
			const list = flow.page.getByRole('complementary', { name: 'Side panel' });
			await list.getByText('Headline').waitFor();
			await shot(flow.page, 'page-editor-site-footer');
			assert.equal(await list.getByText('Footer', { exact: true }).count(), 0);
			await flow.page.getByRole('button', { name: 'Add composition' }).first().click({ force: true });
			await picker(flow.page).waitFor();
			assert.equal(await picker(flow.page).getByRole('button', { name: 'Footer' }).count(), 0);
			assert.equal(await picker(flow.page).getByRole('button', { name: /Footer$/ }).count(), 0);
		}
	}
]);

await runFlows(
	'page-editor without WebGL 2',
	[
		{
			name: 'an empty image slot still offers "Select media" and nothing throws',
			async run(flow) {
				await openPage(flow, pageWith([section('image', 'grid', 'page-grid-image-section', [slot('image-s1', 'image')])]));
				await flow.page.getByText('Select media').waitFor();
				assert.equal(await flow.page.evaluate(() => document.createElement('canvas').getContext('webgl2') === null), true);
				assert.equal(await flow.page.locator('canvas.organic-gradient').count(), 0);
				const imageSlot = flow.page.locator('[data-slot-id="image-s1"]');
				await imageSlot.click({ position: { x: 80, y: 40 } });
				await flow.page.locator('[data-slot-id="image-s1"].selected').waitFor();
				assert.equal(await imageSlot.locator('input[type="file"]').count(), 1);
			}
		}
	],
	{ browserArgs: ['--disable-webgl2'] }
);

// Slots of a page: a full table's row by the width it gets, media with its mobile crop in
// the mobile view, an upload shown from its local preview until the media is ready, and
// an embed that stays a still until started, then plays in a sandboxed provider frame.

const tableColumns = [
	{ id: 'venue', label: 'Venue', type: 'text' },
	{ id: 'city', label: 'City', type: 'text' },
	{ id: 'opens', label: 'Opens', type: 'date' },
	{ id: 'seats', label: 'Seats', type: 'number' },
	{ id: 'notes', label: 'Notes', type: 'multiline' }
];

function table(id: string, columns = tableColumns): Record<string, unknown> {
	const rows = [
		['Spring fair', 'Harbour hall', 'Oslo', '2026-04-12', 120, 'Bring boots'],
		['Print day', 'Old ropewalk', 'Bergen', '2026-05-03', 45, 'Ink provided'],
		['Open studio', 'The yard', 'Tromsø', '2026-06-21', 300, 'Midnight sun']
	];
	const items = rows.map(([caption, ...cells], index) => ({
		...slot(`${id}-item-${index + 1}`, 'item'),
		level: 1,
		caption,
		properties: { linkType: 'external', link: '', ...Object.fromEntries(columns.map((column, at) => [column.id, cells[at]])) }
	}));
	return { ...slot(id, null, 'list'), caption: '', properties: { listKind: 'table', listColumns: JSON.stringify(columns), titleColumnLabel: 'Event' }, slots: items };
}

/** A grid section whose slots take the given columns of the twelve. */
function gridSection(id: string, slots: Record<string, unknown>[], columns: Array<[number, number]>) {
	const composition = { padding: ['m', 'm'], slots: columns.map(([start, end]) => ({ gridColumnStart: start, gridColumnEnd: end, zIndex: 1 })) };
	return { id, type: 'grid', presetName: 'custom', properties: {}, slots, composition, compositionM: { padding: ['m', 'm'], slots: columns.map(() => ({ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 })) } };
}

function photo(flow: Flow, id: string): ServiceRecord {
	return readyPhoto(flow.standIn.apiOrigin, id, { stackId: pageId });
}

const tracksOf = (page: Page, slotId: string) => page.locator(`[data-slot-id="${slotId}"] [role="table"]`).getAttribute('data-tracks');
const mobilePreview = (page: Page) => page.getByRole('button', { name: 'Mobile Preview' });

async function uploadControls(flow: Flow, controls: Record<string, unknown>): Promise<void> {
	const reply = await fetch(`${flow.standIn.apiOrigin}/__standin/uploads`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify(controls)
	});
	assert.equal(reply.status, 200);
}

await runFlows('page-editor slots', [
	{
		name: 'a full table keeps six tracks when wide, five beside another slot and four in the mobile view',
		async run(flow) {
			await openPage(
				flow,
				pageWith([
					gridSection('wide', [table('table-wide')], [[1, 13]]),
					gridSection('half', [table('table-half'), slot('half-text', null, 'text', '<p class="page-rich-text-paragraph">Dates for the season.</p>')], [[1, 7], [7, 13]]),
					gridSection('small', [table('table-small', tableColumns.slice(0, 3))], [[1, 5]])
				])
			);
			const wide = flow.page.locator('[data-slot-id="table-wide"] [role="table"]');
			await wide.getByText('Midnight sun').waitFor();
			await until(() => tracksOf(flow.page, 'table-wide'), (tracks) => tracks === '6', 'six tracks');
			await until(() => tracksOf(flow.page, 'table-half'), (tracks) => tracks === '5', 'five tracks');
			// A table below the full count never wraps, however narrow.
			assert.equal(await tracksOf(flow.page, 'table-small'), '4');
			assert.equal(await flow.page.locator('[data-slot-id="table-small"] .continued').count(), 0);
			// In five tracks the last column continues under the title, on the row's second line.
			const [title, notes] = await Promise.all(
				['Spring fair', 'Bring boots'].map((text) => flow.page.locator('[data-slot-id="table-half"]').getByText(text).boundingBox())
			);
			assert.ok(title && notes && Math.abs(notes.x - title.x) < 2 && notes.y > title.y, 'the sixth cell starts the second line');
			await wide.scrollIntoViewIfNeeded();
			await shot(flow.page, 'page-editor-table-6-tracks');
			await flow.page.locator('[data-slot-id="table-half"]').scrollIntoViewIfNeeded();
			await shot(flow.page, 'page-editor-table-5-tracks');

			await mobilePreview(flow.page).click();
			await until(() => tracksOf(flow.page, 'table-wide'), (tracks) => tracks === '4', 'four tracks in the mobile view');
			const cells = await flow.page.locator('[data-slot-id="table-wide"] [role="row"]').nth(1).locator('[role="cell"]').evaluateAll((list) =>
				list.map((cell) => Math.round(cell.getBoundingClientRect().width))
			);
			assert.ok(cells.every((width) => width >= 64), `no cell below 4rem: ${cells.join(', ')}`);
			await wide.scrollIntoViewIfNeeded();
			await shot(flow.page, 'page-editor-table-4-tracks');
		}
	},
	{
		name: 'a photo keeps its mobile crop in the mobile view only',
		async run(flow) {
			const media = photo(flow, 'media-page-crop');
			const cropped = { ...slot('crop-photo', null, 'media'), primaryMediaId: media.id, mediaIds: [media.id], properties: { mobileCrop: '80' } };
			const automatic = { ...slot('auto-photo', null, 'media'), primaryMediaId: media.id, mediaIds: [media.id], properties: { mobileCrop: '-1' } };
			const stack = pageWith([gridSection('photos', [cropped, automatic], [[1, 7], [7, 13]])]);
			await flow.control.seed({ media: [media] });
			await openPage(flow, stack);
			const view = (slotId: string) => flow.page.locator(`[data-slot-id="${slotId}"] .slot-media`);
			await flow.page.locator('[data-slot-id="crop-photo"] img[srcset*="/rendition/"]').waitFor();
			assert.equal(await view('crop-photo').evaluate((element) => element.classList.contains('mobile-crop')), false);

			await mobilePreview(flow.page).click();
			await flow.page.locator('[data-slot-id="crop-photo"] .slot-media.mobile-crop').waitFor();
			assert.equal(await view('crop-photo').evaluate((element) => (element as HTMLElement).style.getPropertyValue('--crop-x')), '80%');
			assert.equal(await view('crop-photo').locator('img').evaluate((image) => getComputedStyle(image).objectPosition), '80% 50%');
			// The crop chooses what a portrait frame shows of the wide photo; automatic shows it whole.
			const frame = await view('crop-photo').boundingBox();
			assert.ok(frame && Math.abs(frame.width / frame.height - 0.8) < 0.02, `a 4:5 frame: ${JSON.stringify(frame)}`);
			assert.equal(await view('auto-photo').evaluate((element) => element.classList.contains('mobile-crop')), false);
			const whole = await view('auto-photo').boundingBox();
			assert.ok(whole && whole.width > whole.height);
			await flow.page.locator('[data-slot-id="crop-photo"]').scrollIntoViewIfNeeded();
			await shot(flow.page, 'page-editor-mobile-crop');
		}
	},
	{
		name: 'an upload into a page slot shows its preview and progress until the photo is ready',
		async run(flow) {
			await openPage(flow, pageWith([gridSection('upload', [slot('upload-slot', 'image')], [[3, 11]])]));
			await flow.page.getByText('Select media').waitFor();
			await uploadControls(flow, { holdProcessing: true });
			await flow.page.locator('[data-slot-id="upload-slot"] [role="region"]').first().evaluate(async (element) => {
				// A picture with something in it, so the preview can be told from a blank box.
				const canvas = document.createElement('canvas');
				canvas.width = 900;
				canvas.height = 600;
				const context = canvas.getContext('2d')!;
				const gradient = context.createLinearGradient(0, 0, 900, 600);
				gradient.addColorStop(0, '#2f6f8f');
				gradient.addColorStop(1, '#e3b35b');
				context.fillStyle = gradient;
				context.fillRect(0, 0, 900, 600);
				context.fillStyle = '#fff';
				context.font = 'bold 64px sans-serif';
				context.fillText('Harbour at dawn', 180, 320);
				const blob = await new Promise<Blob>((resolve) => canvas.toBlob((made) => resolve(made!), 'image/png'));
				const data = new DataTransfer();
				data.items.add(new File([blob], 'harbour.png', { type: 'image/png' }));
				for (const type of ['dragenter', 'dragover', 'drop']) element.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
			});
			const layer = flow.page.getByRole('status', { name: 'Upload into slot' });
			await layer.getByText('Queued for conversion...').waitFor();
			const preview = flow.page.locator('[data-slot-id="upload-slot"] img[alt="Upload preview"]');
			await preview.waitFor();
			assert.match(String(await preview.getAttribute('src')), /^(blob|data):/);
			// The slot takes no second upload while this one runs.
			await flow.page.locator('[data-slot-id="upload-slot"]').click({ position: { x: 20, y: 20 } });
			assert.equal(await flow.page.locator('[data-slot-id="upload-slot"].selected').count(), 0);
			await shot(flow.page, 'page-editor-upload-in-progress');

			await uploadControls(flow, { holdProcessing: false });
			await layer.waitFor({ state: 'detached', timeout: 10_000 });
			await flow.page.locator('[data-slot-id="upload-slot"] img[srcset*="/rendition/"]').waitFor();
			assert.equal(await preview.count(), 0);
		}
	},
	{
		name: 'an embed is a still until started, then its provider player in a sandboxed frame',
		async run(flow) {
			const players: string[] = [];
			await flow.page.route('https://www.youtube-nocookie.com/**', (route) => {
				players.push(route.request().url());
				return route.fulfill({
					contentType: 'text/html',
					body: '<body style="margin:0;display:grid;place-items:center;height:100vh;background:#111;color:#eee;font:20px sans-serif">Player</body>'
				});
			});
			await flow.page.route('https://i.ytimg.com/**', (route) =>
				route.fulfill({
					contentType: 'image/svg+xml',
					body: '<svg xmlns="http://www.w3.org/2000/svg" width="480" height="360"><rect width="480" height="360" fill="#24506b"/><circle cx="340" cy="110" r="46" fill="#f4d67a"/><path d="M0 360 L170 170 L300 300 L380 230 L480 360Z" fill="#10283a"/></svg>'
				})
			);
			const embed = {
				...slot('embed-slot', null, 'embed'),
				// A stored address beside the item is never what plays.
				properties: { embedProvider: 'youtube', embedId: 'dQw4w9WgXcQ', embedStart: '30', embedTitle: 'Launching the yawl', url: 'https://evil.example/player' }
			};
			await openPage(flow, pageWith([gridSection('embed', [embed], [[2, 12]])]));
			const start = flow.page.getByRole('button', { name: 'Play: Launching the yawl' });
			await start.waitFor();
			await flow.page.locator('[data-slot-id="embed-slot"] img.embed-slot-thumbnail').waitFor();
			assert.equal(await flow.page.locator('[data-slot-id="embed-slot"] iframe').count(), 0);
			assert.equal(players.length, 0, 'nothing from the provider loads before the start');
			await shot(flow.page, 'page-editor-embed-still');

			await start.click();
			const frame = flow.page.locator('[data-slot-id="embed-slot"] iframe');
			await frame.waitFor();
			assert.equal(await frame.getAttribute('src'), 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1&start=30');
			assert.equal(await frame.getAttribute('title'), 'Launching the yawl');
			const sandbox = String(await frame.getAttribute('sandbox')).split(' ').sort();
			assert.deepEqual(sandbox, ['allow-popups', 'allow-popups-to-escape-sandbox', 'allow-presentation', 'allow-same-origin', 'allow-scripts']);
			await until(async () => players.length, (count) => count > 0, 'the player request');
			assert.ok(players.every((url) => url.startsWith('https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ')));
			// Starting the player selects its slot too.
			await flow.page.locator('[data-slot-id="embed-slot"].selected').waitFor();
			await flow.page.frameLocator('[data-slot-id="embed-slot"] iframe').getByText('Player').waitFor();
			await shot(flow.page, 'page-editor-embed-player');
		}
	}
]);
