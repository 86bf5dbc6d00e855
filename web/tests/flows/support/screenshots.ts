// Pictures of a flow's pages for looking at, never for asserting: taken only when
// FLOWS_SCREENSHOT_DIR names a folder.

import { join } from 'node:path';
import type { Page } from 'playwright-core';

/** Saves `<name>.png` of the page (the whole scrolled page with `fullPage`). */
export async function shot(page: Page, name: string, options: { fullPage?: boolean } = {}): Promise<void> {
	const folder = process.env.FLOWS_SCREENSHOT_DIR;
	if (!folder) return;
	// A picture taken while lazy images are still decoding shows empty boxes that a user
	// never sees for long: give the images on screen a moment to arrive.
	await page
		.waitForFunction(() => [...document.images].every((image) => image.complete || image.loading === 'lazy' && image.getBoundingClientRect().top > innerHeight), null, { timeout: 2000 })
		.catch(() => undefined);
	await page.screenshot({ path: join(folder, `${name}.png`), fullPage: options.fullPage ?? false });
}
