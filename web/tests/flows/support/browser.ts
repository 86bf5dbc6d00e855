// Debian's Chromium under playwright-core (never a downloaded browser), with a
// network fence: loopback is allowed, the public font hosts get empty answers, and
// every other host is refused, so no flow touches the network.

import { chromium, type Browser, type BrowserContext, type BrowserServer, type Download, type Page } from 'playwright-core';

export const chromiumPath = process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium';
const usualArgs = ['--disable-gpu', '--disable-quic'];

const fontHosts = new Set(['fonts.googleapis.com', 'fonts.gstatic.com']);
const loopbackHosts = new Set(['127.0.0.1', 'localhost', '[::1]']);

/** Chromium with `extraArgs` after the usual switches (a flow may turn a browser feature off). */
export function launchBrowser(extraArgs: readonly string[] = []): Promise<Browser> {
	return chromium.launch({ executablePath: chromiumPath, headless: true, args: [...usualArgs, ...extraArgs] });
}

/** Chromium with the usual switches, for flow files to connect to one after another. */
export function launchBrowserServer(): Promise<BrowserServer> {
	return chromium.launchServer({ executablePath: chromiumPath, headless: true, args: usualArgs });
}

/**
 * The browser for one flow file: the one the flow runner keeps for the files it runs one after
 * another (its address in VELMORA_FLOWS_BROWSER), else, and for a file that needs switches of its
 * own, one of its own. Closing it closes only what the file opened. Connected to a browser of the
 * runner, a download has no local path: read it with `saveAs` or `downloadedBytes`.
 */
export function flowBrowser(extraArgs: readonly string[] = []): Promise<Browser> {
	const shared = process.env.VELMORA_FLOWS_BROWSER;
	return shared && extraArgs.length === 0 ? chromium.connect(shared) : launchBrowser(extraArgs);
}

// Every address but data:, blob: and loopback ones. Only these requests are routed to the
// handler below: the rest go on inside the browser's driver, without a round trip to the flow's
// process for each script, style sheet and call to the stand-in. The handler checks them again.
const beyondLoopback = /^(?!data:|blob:|(?:https?|wss?):\/\/(?:127\.0\.0\.1|localhost|\[::1\])(?::\d+)?(?:[/?#]|$))/;

/** A fresh context whose requests stay on this machine. */
export async function fencedContext(browser: Browser): Promise<BrowserContext> {
	const context = await browser.newContext();
	await context.route(beyondLoopback, async (route) => {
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

/** The bytes of a finished download, from a browser of the flow's own or the runner's. */
export async function downloadedBytes(download: Download): Promise<Buffer> {
	const chunks: Buffer[] = [];
	for await (const chunk of await download.createReadStream()) chunks.push(chunk as Buffer);
	return Buffer.concat(chunks);
}
