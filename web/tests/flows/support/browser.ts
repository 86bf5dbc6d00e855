// Debian's Chromium under playwright-core (never a downloaded browser), with a
// network fence: loopback is allowed, the public font hosts get empty answers, and
// every other host is refused, so no flow touches the network.

import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

export const chromiumPath = process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium';

const fontHosts = new Set(['fonts.googleapis.com', 'fonts.gstatic.com']);
const loopbackHosts = new Set(['127.0.0.1', 'localhost', '[::1]']);

/** Chromium with `extraArgs` after the usual switches (a flow may turn a browser feature off). */
export function launchBrowser(extraArgs: readonly string[] = []): Promise<Browser> {
	return chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--disable-gpu', '--disable-quic', ...extraArgs] });
}

/** A fresh context whose requests stay on this machine. */
export async function fencedContext(browser: Browser): Promise<BrowserContext> {
	const context = await browser.newContext();
	await context.route('**/*', async (route) => {
		const url = new URL(route.request().url());
		if (url.protocol === 'data:' || url.protocol === 'blob:' || loopbackHosts.has(url.hostname)) return route.continue();
		if (fontHosts.has(url.hostname)) {
			const css = url.hostname === 'fonts.googleapis.com';
			return route.fulfill({ status: 200, contentType: css ? 'text/css' : 'font/woff2', body: '' });
		}
		return route.abort('blockedbyclient');
	});
	return context;
}

/** Collects uncaught page errors and console errors, for a flow to assert there were none. */
export function watchPageErrors(page: Page): string[] {
	const errors: string[] = [];
	page.on('pageerror', (error) => errors.push(`pageerror: ${error.message}`));
	page.on('console', (message) => {
		if (message.type() === 'error') errors.push(`console: ${message.text()}`);
	});
	return errors;
}
