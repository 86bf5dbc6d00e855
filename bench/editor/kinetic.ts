// A page with a 30-image kinetic gallery in the page editor, in Chromium against the
// stand-in: frame intervals and long tasks over 5 s while the gallery drifts (scattered,
// then as the bottom strip), against the same page with the still fallback shown
// (reduced motion requested), measured in the same run with the rounds alternated. It
// prints the 95th-percentile and mean frame time, the longest task and the time in long
// tasks, and their ratios to the fallback (goal: p95 ratio under 1.5, no long task the
// fallback does not have), with the machine's load before and after. A benchmark, not a
// test: it never fails.
//
// Run from web/ after `npm run build`: npx tsx ../bench/editor/kinetic.ts [rounds=2]

import { cpus, loadavg } from 'node:os';
import type { Browser, Page } from 'playwright-core';
import { serviceOriginsScript } from '../../web/src/lib/api/app-config-origins';
import { StandInControl } from '../../web/stand-in/control-client';
import type { StandIn } from '../../web/stand-in/server';
import { fixtureIds, pageFixtureIds, pageFixtures, type ServiceRecord } from '../../web/stand-in/state';
import { fencedContext, launchBrowser } from '../../web/tests/flows/support/browser';
import { installFakeNative } from '../../web/tests/flows/support/fake-native';
import { startInterfaceWithStandIn } from '../../web/tests/flows/support/interface-with-stand-in';
import { readyPhoto } from '../../web/tests/flows/support/stand-in-media';
import { frameRecorderScript, percentile } from '../support/frame-recorder';

const rounds = Math.max(1, Number(process.argv[2] ?? 2) || 2);
const recordMs = 5000;
const imageCount = 30;
const ada = fixtureIds.ada;
const pageId = pageFixtureIds.page;

type Variant = 'scatter' | 'strip-bottom' | 'fallback';
const variants: Variant[] = ['scatter', 'strip-bottom', 'fallback'];

interface Figures {
	frames: number;
	p95: number;
	mean: number;
	longestTask: number;
	taskTime: number;
	animations: number;
}

function photo(apiOrigin: string, index: number): ServiceRecord {
	// Every third photo stands upright, so the scatter places both shapes.
	const height = index % 3 === 0 ? 2400 : 1067;
	return readyPhoto(apiOrigin, `bench-kinetic-${index + 1}`, { height, meta: { width: 1600, height }, stackId: pageId });
}

function galleryPage(media: ServiceRecord[], layout: string): ServiceRecord {
	const page = pageFixtures().stack.find((stack) => stack.id === pageId)!;
	const children = media.map((record, index) => ({
		id: `bench-kinetic-child-${index + 1}`,
		name: 'image',
		type: 'media',
		sorting: index,
		level: 1,
		primaryMediaId: record.id,
		mediaIds: [record.id],
		text: '',
		caption: `Photo ${index + 1}`,
		properties: { kineticGalleryPosition: index },
		slots: []
	}));
	const root = { id: 'bench-kinetic-root', name: 'gallery', type: 'gallery', sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text: 'Thirty Frames', caption: '', properties: {}, slots: children };
	const composition = { padding: ['m', 'm'], slots: [{ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 }] };
	const block = { id: 'bench-kinetic', type: 'page-kinetic-gallery-section', presetName: 'page-kinetic-gallery-section', properties: { layout }, slots: [root], composition, compositionM: composition };
	return { ...page, contentDraft: { title: 'Home', blocks: [block], mediaIds: media.map((record) => record.id) } };
}

const median = (values: number[]) => percentile(values, 0.5);

async function measure(browser: Browser, origins: { app: string; api: string; auth: string }, control: StandInControl, standIn: StandIn, variant: Variant): Promise<Figures> {
	const media = Array.from({ length: imageCount }, (_, index) => photo(standIn.apiOrigin, index));
	const fixtures = pageFixtures();
	await control.reset();
	await control.seed({ stack: [...fixtures.stack.filter((stack) => stack.id !== pageId), galleryPage(media, variant === 'strip-bottom' ? 'strip-bottom' : 'scatter')], media });
	const jwt = await control.token(ada);
	const context = await fencedContext(browser);
	try {
		await context.addInitScript({ content: serviceOriginsScript(origins) });
		await context.addInitScript({ content: frameRecorderScript });
		await installFakeNative(context, {
			get_desktop_auth_config: { authUrl: standIn.authOrigin, signInUrl: `${standIn.authOrigin}/sign-in`, protocol: 'nimbra:', redirectUrl: 'nimbra://auth/callback', brandName: 'Nimbra' },
			get_auth_session: { jwt, account: standIn.state.collection('account').get(ada) },
			set_auth_jwt: { ok: true },
			take_auth_callback_urls: [],
			list_import_sources: [],
			clear_auth_jwt: { ok: true }
		});
		const page = await context.newPage();
		await page.emulateMedia({ reducedMotion: variant === 'fallback' ? 'reduce' : 'no-preference' });
		await page.setViewportSize({ width: 1280, height: 860 });
		await page.goto(`${origins.app}/${ada}/${String(galleryPage(media, 'scatter').slug)}`);
		await page
			.locator(variant === 'fallback' ? '.kinetic-gallery--fallback' : '.kinetic-gallery--enhanced')
			.waitFor({ timeout: 30_000 })
			.catch(async (error: unknown) => {
				console.log(`  the page did not get ready: ${(await page.locator('body').innerText()).slice(0, 300)}`);
				throw error;
			});
		// Let the pictures arrive and the appear effects end before recording.
		await page.waitForTimeout(2000);
		return await record(page);
	} finally {
		await context.close();
	}
}

async function record(page: Page): Promise<Figures> {
	await page.evaluate(() => {
		const holder = window as unknown as { benchFrames: number[]; benchTasks: number[]; benchRecording: boolean };
		holder.benchFrames = [];
		holder.benchTasks = [];
		holder.benchRecording = true;
	});
	await page.waitForTimeout(recordMs);
	const { frames, tasks, animations } = await page.evaluate(() => {
		const holder = window as unknown as { benchFrames: number[]; benchTasks: number[]; benchRecording: boolean };
		holder.benchRecording = false;
		return { frames: holder.benchFrames, tasks: holder.benchTasks, animations: document.getAnimations().filter((animation) => animation.playState === 'running').length };
	});
	return {
		frames: frames.length,
		p95: percentile(frames, 0.95),
		mean: frames.reduce((sum, value) => sum + value, 0) / Math.max(1, frames.length),
		longestTask: Math.max(0, ...tasks),
		taskTime: tasks.reduce((sum, value) => sum + value, 0),
		animations
	};
}

const format = (value: number) => value.toFixed(1).padStart(8);
const ratio = (a: number, b: number) => (b > 0 ? (a / b).toFixed(2) : a > 0 ? 'n/a (none with the fallback)' : '1.00');

async function main(): Promise<void> {
	console.log(`# kinetic gallery benchmark (${imageCount} images, ${rounds} round(s) of ${recordMs / 1000} s; ${cpus().length} cores, load ${loadavg().map((value) => value.toFixed(2)).join(' ')})`);
	const running = await startInterfaceWithStandIn();
	const { standIn, origins } = running;
	const browser = await launchBrowser();
	try {
		const control = new StandInControl(standIn.apiOrigin);
		const results: Record<Variant, Figures[]> = { scatter: [], 'strip-bottom': [], fallback: [] };
		for (let round = 0; round < rounds; round++) {
			// Alternate the order so a slow moment of the machine falls on every variant.
			const order = round % 2 === 0 ? variants : [...variants].reverse();
			for (const variant of order) {
				const figures = await measure(browser, origins, control, standIn, variant);
				results[variant].push(figures);
				console.log(`- round ${round + 1} ${variant.padEnd(12)} ${figures.frames} frames, ${figures.animations} running animations`);
			}
		}
		const summary = (variant: Variant): Figures => {
			const list = results[variant];
			const pick = (key: keyof Figures) => median(list.map((entry) => entry[key]));
			return { frames: pick('frames'), p95: pick('p95'), mean: pick('mean'), longestTask: pick('longestTask'), taskTime: pick('taskTime'), animations: pick('animations') };
		};
		console.log('\nvariant        frames   p95 ms  mean ms  longest task ms  long tasks ms');
		for (const variant of variants) {
			const row = summary(variant);
			console.log(`${variant.padEnd(12)} ${String(row.frames).padStart(8)} ${format(row.p95)} ${format(row.mean)} ${format(row.longestTask).padStart(16)} ${format(row.taskTime).padStart(14)}`);
		}
		const still = summary('fallback');
		console.log('\nratio to the fallback (p95 frame; mean frame; longest task)');
		for (const variant of ['scatter', 'strip-bottom'] as const) {
			const row = summary(variant);
			console.log(`${variant.padEnd(12)} ${ratio(row.p95, still.p95).padStart(6)}   ${ratio(row.mean, still.mean).padStart(6)}   ${ratio(row.longestTask, still.longestTask)}`);
		}
		console.log('\ngoal: p95 frame ratio under 1.5 for both layouts; no long task while drifting that the fallback does not have');
	} finally {
		await browser.close();
		await running.close();
		console.log(`load after: ${loadavg().map((value) => value.toFixed(2)).join(' ')}`);
	}
}

main().catch((error: unknown) => {
	console.error(error);
	process.exitCode = 1;
});
