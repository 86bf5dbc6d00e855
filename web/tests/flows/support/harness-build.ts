// page-harness.ts (and the component pages of flow files) bundled for the browser with the
// app's own Svelte compilation, into a temporary folder with a small HTML page that loads it.

import { svelte } from '@sveltejs/vite-plugin-svelte';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { webRoot } from './web-build';

/**
 * Bundles one browser entry into `outDir` as `<name>.js` with the app's own Svelte
 * compilation: component styles inside the script, `$lib` as in the app, SvelteKit's
 * `$app/state` and `$app/navigation` replaced by the frame's test doubles. The service origins are not built in:
 * the page learns them at run time, as the built interface does (see flow-runner.ts).
 * The style sheets the components import (the field look, tooltips, visually hidden text)
 * go to `<name>.css`; returns that file's name, or null when the entry imports none.
 */
export async function bundleForBrowser(entry: string, name: string, outDir: string): Promise<string | null> {
	await build({
		configFile: false,
		root: webRoot,
		logLevel: 'warn',
		plugins: [svelte({ configFile: false, emitCss: false, compilerOptions: { css: 'injected' } })],
		resolve: {
			alias: {
				$lib: join(webRoot, 'src', 'lib'),
				'$app/state': join(webRoot, 'src', 'lib', 'frame', 'testing', 'fake-app-state.svelte.ts'),
				'$app/navigation': join(webRoot, 'src', 'lib', 'frame', 'testing', 'fake-app-navigation.ts')
			}
		},
		define: {
			'process.env.NODE_ENV': JSON.stringify('production')
		},
		build: { outDir, emptyOutDir: false, minify: false, lib: { entry, formats: ['es'], fileName: () => `${name}.js`, cssFileName: name } }
	});
	return existsSync(join(outDir, `${name}.css`)) ? `${name}.css` : null;
}

/**
 * The styles every harness page carries in its head: the interface's stacking levels, which
 * the root layout otherwise loads, so components layer as they do in the app, and the entry's
 * own style sheet (see `bundleForBrowser`), so its components look as they do in the app.
 */
export async function harnessHeadStyles(stylesheet: string | null): Promise<string> {
	const layers = `<style>${await readFile(join(webRoot, 'src', 'lib', 'ui', 'layers.css'), 'utf8')}</style>`;
	return stylesheet ? `${layers}<link rel="stylesheet" href="./${stylesheet}">` : layers;
}

/** Builds the harness; returns the folder to mount (it holds harness.html). */
export async function buildPageHarness(): Promise<string> {
	const outDir = await mkdtemp(join(tmpdir(), 'velmora-flows-harness-'));
	const stylesheet = await bundleForBrowser(join(webRoot, 'tests', 'flows', 'support', 'page-harness.ts'), 'page-harness', outDir);
	await writeFile(
		join(outDir, 'harness.html'),
		'<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Flows harness</title>' +
			(await harnessHeadStyles(stylesheet)) +
			'<script type="module" src="./page-harness.js"></script></head><body><h1>Flows harness</h1></body></html>'
	);
	return outDir;
}
