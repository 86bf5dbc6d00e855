// Debian's Chromium under playwright-core (never a downloaded browser), with a
// network fence: every host name and address but loopback fails to resolve, so no flow
// touches the network. The fence is the browser's own, not a route of each context: a
// route makes every request a round trip through the driver and turns the page's cache
// off, so each reload fetched and compiled the whole interface again.

import { chromium, type Browser, type BrowserServer, type Download, type Page } from 'playwright-core';

export const chromiumPath = process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium';
const usualArgs = ['--disable-gpu', '--disable-quic', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1, EXCLUDE [::1]'];

// The interface asks the public font service for its icon font and the zine's and carousel's
// families: out of reach here, as on a machine offline, where the page draws with the
// fonts it has. That failure is expected; any other failed load is a page error.
const fontHosts = new Set(['fonts.googleapis.com', 'fonts.gstatic.com']);
const unreachableFont = (url: string) => {
	try {
		return fontHosts.has(new URL(url).hostname);
	} catch {
		return false;
	}
};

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

/** Collects uncaught page errors and console errors, for a flow to assert there were none. */
export function watchPageErrors(page: Page): string[] {
	const errors: string[] = [];
	page.on('pageerror', (error) => errors.push(`pageerror: ${error.message}`));
	page.on('console', (message) => {
		if (message.type() !== 'error') return;
		const failedLoad = message.text().startsWith('Failed to load resource');
		const url = message.location().url;
		if (failedLoad && unreachableFont(url)) return;
		// A failed load's message does not name what failed: its address does.
		errors.push(`console: ${message.text()}${failedLoad && url ? ` (${url})` : ''}`);
	});
	return errors;
}

/** The bytes of a finished download, from a browser of the flow's own or the runner's. */
export async function downloadedBytes(download: Download): Promise<Buffer> {
	const chunks: Buffer[] = [];
	for await (const chunk of await download.createReadStream()) chunks.push(chunk as Buffer);
	return Buffer.concat(chunks);
}
