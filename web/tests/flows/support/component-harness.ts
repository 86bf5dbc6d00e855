// Bundles a flow's own page entries (each mounting interface components) for the
// browser, with the component styles inside the script and SvelteKit's `$app/state`
// replaced by the frame's test double, into one folder that the flow runner serves
// under "/__harness/" on the app origin (a page must come from the loopback server,
// or Chromium refuses its requests to the stand-in's loopback ports).

import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bundleForBrowser, harnessHeadStyles } from './harness-build';

/** Builds every entry (name → entry file) into a new folder holding `<name>.html` for each; returns the folder. */
export async function buildComponentHarnesses(entries: Record<string, string>): Promise<string> {
	const outDir = await mkdtemp(join(tmpdir(), 'velmora-flows-components-'));
	for (const [name, entry] of Object.entries(entries)) {
		const stylesheet = await bundleForBrowser(entry, name, outDir);
		await writeFile(
			join(outDir, `${name}.html`),
			`<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${name}</title>` +
				(await harnessHeadStyles(stylesheet)) +
				`<script type="module" src="./${name}.js"></script></head><body></body></html>`
		);
	}
	return outDir;
}
