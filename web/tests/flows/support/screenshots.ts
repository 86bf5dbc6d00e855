// Pictures of a flow's pages for looking at, never for asserting: taken only when
// FLOWS_SCREENSHOT_DIR names a folder.

import { join } from 'node:path';
import type { Page } from 'playwright-core';

/** Saves `<name>.png` of the page (the whole scrolled page with `fullPage`). */
export async function shot(page: Page, name: string, options: { fullPage?: boolean } = {}): Promise<void> {
	const folder = process.env.FLOWS_SCREENSHOT_DIR;
	if (folder) await page.screenshot({ path: join(folder, `${name}.png`), fullPage: options.fullPage ?? false });
}
