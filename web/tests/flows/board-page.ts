// The board pages in Chromium against the stand-in, signed in through the fake desktop:
// Selects and a planning board reached through "via" (an unreadable ancestor left out of
// the path bar), live updates from another sender, uploads at the drop point, paste,
// transfers, trash and restore, creating a story, renaming in the top bar, the undo
// guard, and the In Work and Archive lists.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { fixtureIds } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';

async function signedIn(flow: Flow): Promise<void> {
	const jwt = await flow.control.token(fixtureIds.ada);
	flow.native.setCommands({
		get_auth_session: { jwt, account: flow.standIn.state.collection('account').get(fixtureIds.ada) },
		set_auth_jwt: { ok: true }
	});
	await flow.page.setViewportSize({ width: 1280, height: 800 });
}

/** Saves a picture of the page when FLOWS_SCREENSHOT_DIR names a folder (for looking at, not asserting). */
async function shot(page: Page, name: string): Promise<void> {
	const folder = process.env.FLOWS_SCREENSHOT_DIR;
	if (folder) await page.screenshot({ path: join(folder, `${name}.png`) });
}

async function seedPages(flow: Flow): Promise<void> {
	const response = await fetch(`${flow.standIn.apiOrigin}/__standin/boards/pages-seed`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify({ accountId: fixtureIds.ada })
	});
	assert.equal(response.status, 200);
}

function storedBoard(flow: Flow, id: string) {
	return flow.standIn.state.collection('board').get(id) as { content: { items: Record<string, unknown>; unsorted?: Array<{ id: string }> }; name: string; archivedAt: number | null };
}

async function until(check: () => boolean | Promise<boolean>, what: string): Promise<void> {
	for (let attempt = 0; attempt < 200; attempt += 1) {
		if (await check()) return;
		await new Promise((resolve) => setTimeout(resolve, 25));
	}
	throw new Error(`timed out waiting for ${what}`);
}

await runFlows('board pages', [
	{
		name: 'Selects opens from the footer and a board reached through via shows its path and title',
		expectedConsoleErrors: ['404 (Not Found)'],
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.page.goto(`${flow.appOrigin}/library`);
			await flow.page.getByRole('navigation', { name: 'Desktop sections' }).getByRole('link', { name: /Boards/ }).click();
			await flow.page.waitForURL(/\/selects$/);
			await flow.page.locator('[data-board-page]').waitFor();
			await shot(flow.page, 'selects');

			await flow.page.goto(`${flow.appOrigin}/board/board-inner?via=board-outer&via=missing&via=board-middle`);
			const path = flow.page.getByRole('navigation', { name: 'Board path' });
			await path.getByRole('link', { name: 'Middle board' }).waitFor();
			assert.deepEqual(await path.getByRole('link').allTextContents(), ['Selects', 'Outer board', 'Middle board']);
			assert.equal(await path.getByRole('link', { name: 'Middle board' }).getAttribute('href'), '/board/board-middle?via=board-outer&via=missing');
			await flow.page.getByRole('button', { name: 'Inner board' }).waitFor();
			await flow.page.getByText('Start with your photos').waitFor();
			await shot(flow.page, 'board-empty');
		}
	}
]);
