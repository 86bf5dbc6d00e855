// The page-list editor and the site footer in Chromium against the stand-in, through the
// editor route of a page: the list layer is opened the way a page section's button opens
// it. Export then import of the same file leaves the list as it was at the stand-in; rows
// reorder by drag and drop; logo uploads keep to PNG under 1 MiB; the footer's styles and
// settings are looked at.

import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { webRoot } from './support/web-build';
import { shot } from './support/screenshots';
import type { FooterHarness } from './page-lists/footer-harness';
import { actionsPosted } from './support/stand-in-reads';

const ada = fixtureIds.ada;
const pageId = 'page-ada-links';
const listId = `${pageId}-list`;

function item(id: string, caption: string, properties: Record<string, unknown>): Record<string, unknown> {
	return { id, name: 'item', type: 'empty', sorting: 0, level: 1, primaryMediaId: null, mediaIds: [], caption, text: '', properties, slots: [] };
}

const linkItems = () => [
	item('item-link-01', 'About the studio', { link: '/about', linkType: 'internal' }),
	item('item-link-02', '=HYPERLINK("x")', { link: 'https://example.com/a,b', linkType: 'external' }),
	item('item-link-03', 'Notes, "quoted"\nand more', { link: '', linkType: 'external' })
];

const tableItems = () => [
	item('item-table-1', 'Spring fair', { link: '', linkType: 'external', where: 'Oslo', when: '2026-04-12', seats: 120 }),
	item('item-table-2', 'Print day', { link: '/print', linkType: 'internal', where: 'Bergen', when: '2026-05-03', seats: -5 }),
	item('item-table-3', 'Open studio', { link: '', linkType: 'external', where: '', when: '', seats: '' })
];

function listSlot(kind: string, items: Record<string, unknown>[], properties: Record<string, unknown> = {}): Record<string, unknown> {
	return { id: listId, type: 'list', sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text: '', caption: '', properties: { listKind: kind, ...properties }, slots: items };
}

function page(list: Record<string, unknown>): ServiceRecord {
	const block = { id: `${pageId}-b1`, type: 'grid', presetName: 'page-text-section', properties: {}, slots: [list], composition: { slots: [] }, compositionM: { slots: [] } };
	return {
		id: pageId,
		uid: ada,
		type: 'page',
		slug: pageId,
		path: `/${ada}/${pageId}`,
		title: 'Links',
		visibility: 'public',
		expiresAt: null,
		contentDraft: { title: 'Links', blocks: [block], mediaIds: [] }
	} as unknown as ServiceRecord;
}

async function openList(flow: Flow, list: Record<string, unknown>, title: string): Promise<void> {
	await openSignedIn(flow, ada, { seed: { stack: [page(list)] }, viewport: { width: 1280, height: 860 }, path: `/${ada}/${pageId}` });
	await flow.page.getByRole('heading', { name: 'Links' }).first().waitFor();
	await flow.page.waitForFunction(() => typeof (window as unknown as Record<string, unknown>).__velmoraOpenLayer === 'function');
	await flow.page.evaluate(
		({ slotId, title }) => (window as unknown as { __velmoraOpenLayer: (kind: string, payload: unknown, title: string) => void }).__velmoraOpenLayer('page-list-settings', { slotId }, title),
		{ slotId: listId, title }
	);
	await flow.page.getByRole('region', { name: `${title} settings` }).waitFor();
}

function storedList(flow: Flow): { slots: Array<Record<string, unknown>>; properties: Record<string, unknown> } {
	const stack = flow.standIn.state.collection('stack').get(pageId) as unknown as { contentDraft: { blocks: Array<{ slots: Array<Record<string, unknown>> }> } };
	return stack.contentDraft.blocks[0].slots[0] as never;
}

const shape = (slots: Array<Record<string, unknown>>) =>
	slots.map(({ caption, properties, primaryMediaId }) => ({ caption, properties, primaryMediaId }));

async function until<T>(read: () => Promise<T> | T, done: (value: T) => boolean, what: string): Promise<T> {
	for (let attempt = 0; attempt < 150; attempt += 1) {
		const value = await read();
		if (done(value)) return value;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	throw new Error(`timed out waiting for ${what}`);
}

/** A PNG of the given size: a real 1×1 image padded with a private chunk-sized tail. */
function pngOfSize(bytes: number): Buffer {
	const tiny = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
	return Buffer.concat([tiny, Buffer.alloc(Math.max(0, bytes - tiny.length))]);
}

const rowTitles = (page: Page) => page.locator('.pl-row .pl-row-title').allTextContents();

await runFlows(
	'page-lists',
	[
		{
			name: 'Export then Import of the same file leaves the list unchanged at the stand-in',
			async run(flow) {
				await openList(flow, listSlot('link-list', linkItems()), 'Link List');
				await shot(flow.page, 'page-lists-link-list');
				const before = shape(storedList(flow).slots);
				const folder = await mkdtemp(join(tmpdir(), 'velmora-page-lists-'));
				try {
					const [download] = await Promise.all([flow.page.waitForEvent('download'), flow.page.getByRole('button', { name: 'Export' }).click()]);
					assert.equal(download.suggestedFilename(), 'link-list.csv');
					const file = join(folder, 'link-list.csv');
					await download.saveAs(file);
					const bytes = await readFile(file);
					assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
					assert.equal(bytes.subarray(-2).toString(), '\r\n');
					assert.match(bytes.toString('utf8'), /^\ufefftitle,link,link-type,media-id\r\n/);
					assert.match(bytes.toString('utf8'), /'=HYPERLINK/);

					await flow.page.getByLabel('Import Link List CSV').setInputFiles(file);
					const sent = await until(() => actionsPosted(flow, 'page-list.replace-items'), (list) => list.length > 0, 'the import');
					const payload = sent[0].payload as { rows: unknown[]; slotIds: string[] };
					assert.equal(payload.rows.length, 3);
					assert.ok(payload.slotIds.every((id) => id.length === 21));
					const after = await until(() => storedList(flow).slots, (slots) => slots[0]?.id !== 'item-link-01', 'the replaced rows');
					assert.deepEqual(shape(after), before);
					assert.deepEqual(await rowTitles(flow.page), ['About the studio', '=HYPERLINK("x")', 'Notes, "quoted"\nand more']);
				} finally {
					await rm(folder, { recursive: true, force: true });
				}
			}
		},
		{
			name: 'a bad file names what is wrong and changes nothing',
			async run(flow) {
				await openList(flow, listSlot('link-list', linkItems()), 'Link List');
				await flow.page.getByLabel('Import Link List CSV').setInputFiles({ name: 'links.csv', mimeType: 'text/csv', buffer: Buffer.from('Title,TITLE\r\nx,y\r\n') });
				await flow.page.getByText('Duplicate CSV header').waitFor();
				assert.equal((await actionsPosted(flow, 'page-list.replace-items')).length, 0);
			}
		},
		{
			name: 'dragging a row by its handle reorders the list',
			async run(flow) {
				await openList(flow, listSlot('link-list', linkItems()), 'Link List');
				const handle = (index: number) => flow.page.locator('.pl-row').nth(index).getByRole('button', { name: 'Drag to reorder' });
				await handle(2).dragTo(flow.page.locator('.pl-row').nth(0));
				const sent = await until(() => actionsPosted(flow, 'page-list.reorder-items'), (list) => list.length > 0, 'the reorder');
				assert.deepEqual((sent[0].payload as { itemIds: string[] }).itemIds, ['item-link-03', 'item-link-01', 'item-link-02']);
				await until(() => storedList(flow).slots.map((slot) => slot.id), (ids) => ids[0] === 'item-link-03', 'the stored order');
				assert.deepEqual(await rowTitles(flow.page), ['Notes, "quoted"\nand more', 'About the studio', '=HYPERLINK("x")']);
				// The arrow controls send the same action.
				await flow.page.locator('.pl-row').nth(2).getByRole('button', { name: 'Move up' }).click();
				await until(() => actionsPosted(flow, 'page-list.reorder-items'), (list) => list.length === 2, 'the second reorder');
			}
		},
		{
			name: 'a PNG logo under 1 MiB is uploaded and shown; one over 1 MiB is refused before upload',
			async run(flow) {
				await openList(flow, listSlot('logo-list', [item('item-logo-01', 'Acme', { link: '', linkType: 'external', assetId: '', widthPercent: 100, heightPercent: 100 })]), 'Logos');
				await flow.page.getByRole('button', { name: 'Edit logo 1' }).click();
				await flow.page.getByLabel('Choose logo').setInputFiles({ name: 'acme.png', mimeType: 'image/png', buffer: pngOfSize(1_048_576) });
				const sent = await until(() => actionsPosted(flow, 'page-list.set-asset'), (list) => list.length > 0, 'the logo');
				const assetId = (sent[0].payload as { assetId: string }).assetId;
				const asset = flow.standIn.state.collection('asset').get(assetId);
				assert.match(String(asset?.name), /^page-list\.item-logo-01\.[a-z0-9]{8}$/);
				await until(() => storedList(flow).slots[0].properties as Record<string, unknown>, (properties) => properties.assetId === assetId, 'the stored asset');
				await flow.page.locator('.pl-logo-box img').waitFor();
				assert.ok(await flow.page.locator('.pl-logo-box img').evaluate((image: HTMLImageElement) => image.complete && image.naturalWidth === 1));
				await flow.page.getByRole('spinbutton', { name: 'Size in percent' }).fill('60');
				await flow.page.getByRole('spinbutton', { name: 'Size in percent' }).press('Enter');
				await until(() => actionsPosted(flow, 'page-list.patch-item'), (list) => list.length > 0, 'the size');
				await shot(flow.page, 'page-lists-logo-list');

				const uploads = (await flow.control.requests('api')).filter((request) => request.method === 'POST' && request.path === '/api/asset').length;
				await flow.page.getByLabel('Choose logo').setInputFiles({ name: 'huge.png', mimeType: 'image/png', buffer: pngOfSize(1_048_577) });
				await flow.page.getByText('PNG logos may not exceed 1 MB').waitFor();
				await flow.page.getByLabel('Choose logo').setInputFiles({ name: 'logo.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') });
				await flow.page.getByText('Logo Lists accept PNG or SVG assets').waitFor();
				assert.equal((await flow.control.requests('api')).filter((request) => request.method === 'POST' && request.path === '/api/asset').length, uploads);
			}
		},
		{
			name: 'a table edits cells in the inspector and columns in the structure tab',
			async run(flow) {
				const columns = [
					{ id: 'where', label: 'Where', type: 'text' },
					{ id: 'when', label: 'When', type: 'date', width: '20%' },
					{ id: 'seats', label: 'Seats', type: 'number' }
				];
				await openList(flow, listSlot('table', tableItems(), { listColumns: JSON.stringify(columns), titleColumnLabel: 'Event' }), 'Table');
				await flow.page.getByRole('button', { name: 'Where: Bergen' }).click();
				const where = flow.page.getByRole('textbox', { name: 'Where' });
				await flow.page.waitForFunction(() => (document.activeElement as HTMLElement | null)?.dataset.columnId === 'where');
				await where.fill('Trondheim');
				await where.press('Enter');
				const cell = await until(() => actionsPosted(flow, 'page-list.set-cell'), (list) => list.length > 0, 'the cell');
				assert.deepEqual(cell[0].payload, { stackId: pageId, listSlotId: listId, itemId: 'item-table-2', columnId: 'where', value: 'Trondheim' });
				await shot(flow.page, 'page-lists-table-rows', { fullPage: true });

				await flow.page.getByRole('tab', { name: 'Structure' }).click();
				const width = flow.page.getByRole('textbox', { name: 'Width of Seats' });
				await width.fill('90%');
				await width.press('Enter');
				await flow.page.getByRole('alert').filter({ hasText: 'Column percentages cannot total more than 100%' }).waitFor();
				// Deleting an empty column asks nothing; a filled one asks first.
				let asked = '';
				flow.page.once('dialog', (dialog) => {
					asked = dialog.message();
					void dialog.dismiss();
				});
				await flow.page.getByRole('button', { name: 'Delete Seats' }).click();
				assert.equal(asked, 'Delete “\u2068Seats\u2069” and all of its values?');
				assert.equal((await actionsPosted(flow, 'page-list.set-structure')).length, 0);
				await flow.page.getByRole('button', { name: 'Add', exact: true }).click();
				await until(() => actionsPosted(flow, 'page-list.set-structure'), (list) => list.length === 1, 'the new column');
				await flow.page.getByRole('textbox', { name: 'Label of column 4' }).waitFor();
				await shot(flow.page, 'page-lists-table-structure', { fullPage: true });
			}
		},
		{
			name: 'the footer settings open on a page and the three footer styles render',
			async run(flow) {
				const account = flow.standIn.state.collection('account').get(ada)!;
				const properties = {
					...((account.properties as Record<string, unknown>) ?? {}),
					contact: {
						city: 'Oslo',
						timezone: 'Europe/Oslo',
						email: 'studio@ada.example',
						website: 'www.ada.example',
						phone: '+47 555 0100',
						address: 'Harbour Road 1\n0150 Oslo',
						instagram: '@ada.studio/',
						x: 'adalovelace',
						linkedin: 'ada-lovelace',
						vimeo: 'https://vimeo.com/ada'
					},
					branding: { subscribePlacement: 'footer' }
				};
				await flow.control.seed({ account: [{ ...account, properties }] });
				await openList(flow, listSlot('link-list', linkItems()), 'Link List');
				await flow.page.evaluate(() => (window as unknown as { __velmoraOpenLayer: (kind: string, payload: unknown, title: string) => void }).__velmoraOpenLayer('footer', {}, 'Site Footer Settings'));
				// The editor's top bar shows the open layer's title as a heading too: look inside the panel.
				const settings = flow.page.getByRole('region', { name: 'Site Footer Settings', exact: true });
				await settings.getByRole('heading', { name: 'Site Footer Settings', exact: true }).waitFor();
				await shot(flow.page, 'page-lists-footer-settings');
				await settings.getByRole('tab', { name: 'General' }).click();
				await shot(flow.page, 'page-lists-footer-settings-general');

				await flow.page.goto(flow.componentPages.footer);
				for (const [style, headline] of [['classic', 'Let’s make something together'], ['studio', 'Letters from the studio, once a month'], ['minimal', '']] as const) {
					await flow.page.waitForFunction(() => 'velmoraFooter' in window);
					await flow.page.evaluate(
						({ account, style, headline }) => (window as unknown as { velmoraFooter: FooterHarness }).velmoraFooter.show(account as never, style, headline),
						{ account: { ...account, properties }, style, headline }
					);
					await flow.page.locator(`footer[data-footer-style="${style}"]`).waitFor();
					await shot(flow.page, `page-lists-footer-${style}`);
				}
				await flow.page.getByText('Location').waitFor();
				assert.match(await flow.page.locator('time').innerText(), /^\d\d:\d\d$/);
			}
		}
	],
	{ componentHarnesses: { footer: join(webRoot, 'tests', 'flows', 'page-lists', 'footer-harness.ts') } }
);
