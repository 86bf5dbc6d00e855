// The window's stacking in Chromium against the stand-in, on the real story editor: a
// selected slot (with its selection bar) scrolled under the footer stays under it, and
// what the user opens over the window (a dialog and its backdrop, a menu of the top bar)
// covers the footer.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds } from '../../stand-in/state';
import { runFlows } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';

/** What the page shows at a point of the footer's middle line: the topmost element's classes, and whether it lies in the footer. */
async function topmostOnFooter(page: Page, x: number): Promise<{ inFooter: boolean; what: string }> {
	return page.evaluate((left) => {
		const footer = document.querySelector('.desktop-footer')!.getBoundingClientRect();
		const hit = document.elementFromPoint(left, footer.top + footer.height / 2);
		return { inFooter: hit?.closest('.desktop-footer') !== null && hit !== null, what: `${hit?.tagName.toLowerCase()}.${hit?.getAttribute('class') ?? ''}` };
	}, x);
}

await runFlows('stacking levels', [
	{
		name: 'a selected slot scrolled under the footer stays under it; a dialog and a top-bar menu cover it',
		async run(flow) {
			const { page } = flow;
			await openSignedIn(flow, fixtureIds.ada, { viewport: { width: 1200, height: 560 }, path: `/${fixtureIds.ada}/${fixtureIds.story}` });
			const slot = page.locator(`.layout-slot[data-slot-id="${fixtureIds.story}-b2-s1"]`);
			await slot.waitFor();
			await slot.scrollIntoViewIfNeeded();
			// A press near its corner, away from the buttons an empty slot holds.
			await slot.click({ position: { x: 6, y: 6 } });
			await page.getByRole('toolbar', { name: 'Slot' }).waitFor();

			// Scroll the page until the selected slot reaches across the footer's middle line.
			const placed = await page.evaluate((id) => {
				const content = document.querySelector('.desktop-content')!;
				const footer = document.querySelector('.desktop-footer')!.getBoundingClientRect();
				const target = document.querySelector(`.layout-slot[data-slot-id="${id}"]`)!;
				const box = target.getBoundingClientRect();
				content.scrollTop += box.top - (footer.top + footer.height / 2) + Math.min(24, box.height / 2);
				const after = target.getBoundingClientRect();
				return { crosses: after.top < footer.top + footer.height / 2 && after.bottom > footer.top + footer.height / 2, x: after.left + after.width / 2 };
			}, `${fixtureIds.story}-b2-s1`);
			assert.ok(placed.crosses, 'the selected slot reaches under the footer');
			// The selection bar follows the slot on the next frame.
			await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
			const covered = await topmostOnFooter(page, placed.x);
			assert.ok(covered.inFooter, `the footer covers the selected slot, not ${covered.what}`);
			await shot(page, 'stacking-slot-under-footer');

			// A dialog's backdrop covers the footer.
			await page.getByRole('button', { name: 'Settings', exact: true }).click();
			const dialog = page.locator('.vl-layer[role="dialog"]');
			await dialog.waitFor();
			const underDialog = await topmostOnFooter(page, 20);
			assert.ok(!underDialog.inFooter && underDialog.what.includes('vl-layer-backdrop'), `the dialog's backdrop covers the footer, not ${underDialog.what}`);
			await shot(page, 'stacking-dialog-over-footer');
			await page.keyboard.press('Escape');
			await dialog.waitFor({ state: 'detached' });

			// A menu of the editor's top bar: its backdrop takes a press on the footer.
			await page.getByRole('button', { name: 'Switch Story' }).click();
			await page.getByRole('menu', { name: 'Stories' }).waitFor();
			const underMenu = await topmostOnFooter(page, 20);
			assert.ok(!underMenu.inFooter && underMenu.what.includes('switch-backdrop'), `the menu's backdrop covers the footer, not ${underMenu.what}`);
			await shot(page, 'stacking-menu-over-footer');
		}
	}
]);
