// Zine export in Chromium: a 48-page A4 zine holding 60 distinct 24-megapixel photos,
// exported as print sheets at 300 dpi, against the baseline of decoding the same 60
// photos and encoding 48 page-sized canvases as JPEG 0.96 alone, in the same run and
// the same browser. Prints both times, their ratio, the peak memory (VmHWM) of the
// renderer process of each run (each run gets its own browser context, so its own
// renderer) and the machine's load.
//
//   cd web && npx tsx ../bench/zine_export/bench-zine-export.mts [photos=60]
//
// Needs vips and Debian's Chromium. Photos are generated into a private temp folder and
// served from a loopback server on a free port.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { launchBrowser } from '../../web/tests/flows/support/browser';
import { buildComponentHarnesses } from '../../web/tests/flows/support/component-harness';
import { startStaticServer } from '../../web/tests/flows/support/static-server';

const photoCount = Number(process.argv[2] ?? 60);
const pageCount = 48;
const folder = mkdtempSync(join(tmpdir(), 'velmora-zine-bench-'));
const photoFolder = join(folder, 'photos');

function makePhotos(): string[] {
	execFileSync('mkdir', ['-p', photoFolder]);
	const names: string[] = [];
	for (let index = 0; index < photoCount; index++) {
		const sines = join(folder, 's.v');
		const grey = join(folder, 'g.v');
		const name = `photo-${index}.jpg`;
		execFileSync('vips', ['sines', sines, '6000', '4000', '--hfreq', String(1 + (index % 7)), '--vfreq', String(1 + (index % 5))]);
		execFileSync('vips', ['linear', sines, grey, '100', '128', '--uchar']);
		execFileSync('vips', ['colourspace', grey, join(photoFolder, `${name}[Q=90]`), 'srgb']);
		names.push(name);
	}
	return names;
}

/** 48 pages: a cover, six quad pages, singles for the rest of the photos, then plain pages. */
function benchZine(mediaIds: string[]) {
	const queue = [...mediaIds];
	const photo = () => {
		const mediaId = queue.shift();
		return mediaId ? { mediaId, fit: 'cover', x: 0.5, y: 0.5 } : null;
	};
	const pages: unknown[] = [{ id: 'cover', layout: 'cover', slots: [], texts: [{ text: 'Bench', font: 'Inter', size: 28, lineHeight: 1.35, align: 'left', verticalAlign: 'top' }, { text: '', font: 'Inter', size: 12, lineHeight: 1.35, align: 'left', verticalAlign: 'top' }, { text: '', font: 'Inter', size: 10, lineHeight: 1.35, align: 'left', verticalAlign: 'top' }] }];
	for (let index = 1; index < pageCount; index++) {
		if (index <= 6) pages.push({ id: `p${index}`, layout: 'quad', slots: [photo(), photo(), photo(), photo()] });
		else pages.push({ id: `p${index}`, layout: queue.length ? 'single' : 'blank', slots: queue.length ? [photo()] : [] });
	}
	return { schemaVersion: 1, paper: 'a4', margin: 10, pageNumbers: true, merges: {}, pages };
}

/** The highest VmHWM among the browser's renderer processes, in MiB. */
function rendererPeakMiB(before: Set<number>): number {
	let peak = 0;
	for (const entry of readdirSync('/proc')) {
		const pid = Number(entry);
		if (!Number.isInteger(pid) || before.has(pid)) continue;
		try {
			const command = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
			if (!command.includes('--type=renderer')) continue;
			const status = readFileSync(`/proc/${pid}/status`, 'latin1');
			peak = Math.max(peak, Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024);
		} catch {
			// The process ended while it was read.
		}
	}
	return peak;
}

function renderers(): Set<number> {
	const found = new Set<number>();
	for (const entry of readdirSync('/proc')) {
		const pid = Number(entry);
		if (!Number.isInteger(pid)) continue;
		try {
			if (readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('--type=renderer')) found.add(pid);
		} catch {
			// Gone already.
		}
	}
	return found;
}

async function inFreshContext<T>(browser: Browser, url: string, work: (page: import('playwright-core').Page) => Promise<T>): Promise<{ result: T; peakMiB: number }> {
	const existing = renderers();
	const context = await browser.newContext();
	// Fonts come from nowhere here: the cover's text falls back to a face the page has.
	await context.route('https://fonts.googleapis.com/**', (route) =>
		route.fulfill({ status: 200, contentType: 'text/css', body: `@font-face{font-family:'Inter';src:local('DejaVu Sans');}` })
	);
	const page = await context.newPage();
	await page.goto(url);
	await page.waitForFunction(() => document.body.dataset.ready === 'true');
	const result = await work(page);
	const peakMiB = rendererPeakMiB(existing);
	await context.close();
	return { result, peakMiB };
}

const load = () => readFileSync('/proc/loadavg', 'latin1').split(' ').slice(0, 3).join(' ');

let server: Awaited<ReturnType<typeof startStaticServer>> | undefined;
let browser: Browser | undefined;
let harness: string | undefined;
try {
	console.log(`load before: ${load()}`);
	const names = makePhotos();
	harness = await buildComponentHarnesses({ bench: join(import.meta.dirname, 'bench-harness.ts') });
	server = await startStaticServer(harness, 0, { '/__harness/': harness, '/__photos/': photoFolder });
	const origin = server.origin;
	const url = `${origin}/__harness/bench.html`;
	const urls = names.map((name) => `${origin}/__photos/${name}`);
	const media = Object.fromEntries(names.map((name, index) => [name.replace('.jpg', ''), { width: 6000, height: 4000, formats: { jpeg: { urls: { '6000': urls[index] } } } }]));
	const document = benchZine(Object.keys(media));
	browser = await launchBrowser();

	type Bench = { baseline(urls: string[], pages: number, width: number, height: number): Promise<number>; timedExport(document: unknown, media: unknown): Promise<{ ms: number; bytes: number; updates: number }> };
	const baseline = () =>
		inFreshContext(browser!, url, (page) =>
			page.evaluate(({ urls, pages }) => (window as unknown as { zineBench: Bench }).zineBench.baseline(urls, pages, 1754, 2480), { urls, pages: pageCount })
		);
	// The baseline runs before and after the export and the faster one counts, so a
	// cold first start or a burst of load elsewhere does not flatter either side.
	const first = await baseline();
	const run = await inFreshContext(browser, url, (page) =>
		page.evaluate(({ document, media }) => (window as unknown as { zineBench: Bench }).zineBench.timedExport(document, media), { document, media })
	);
	const second = await baseline();
	const base = first.result <= second.result ? first : second;
	console.log(`photos: ${photoCount} of 6000 x 4000; pages: ${pageCount} (A4, 300 dpi, print sheets)`);
	console.log(`baseline (decode photos + encode ${pageCount} pages): ${(base.result / 1000).toFixed(2)} s, renderer peak ${base.peakMiB.toFixed(0)} MiB`);
	console.log(`export: ${(run.result.ms / 1000).toFixed(2)} s, ${(run.result.bytes / 1048576).toFixed(1)} MiB PDF, ${run.result.updates} progress updates, renderer peak ${run.peakMiB.toFixed(0)} MiB`);
	console.log(`ratio export / baseline: ${(run.result.ms / base.result).toFixed(2)}; memory ratio: ${(run.peakMiB / base.peakMiB).toFixed(2)}`);
	console.log(`load after: ${load()}`);
} finally {
	await browser?.close();
	await server?.close();
	if (harness) rmSync(harness, { recursive: true, force: true });
	rmSync(folder, { recursive: true, force: true });
}
