// The board canvas under load, in Chromium against the stand-in: a seeded board of
// 2,000 nodes (media with pictures, groups, headlines, notes) against a 20-node board
// in the same run. On each the script pans with the hand tool, zooms with the wheel
// from 25 % to 300 %, and drags 200 items across the view three times (one drag's worst
// frame varies from run to run), recording every frame interval and every long task.
// It prints the longest task, the 95th-percentile frame time, the frames over 50 ms
// (four refreshes or more) and the ratios (goal: ratio under 3, no frame over 50 ms
// while dragging), with the machine's load before and after. Each phase starts once
// the pictures in the page have arrived (the wait is printed): their download and
// decoding is the network's and the decoder's work, not the canvas's. A benchmark, not
// a test: it never fails.
//
// Where a drag's slow frame comes from when one does: this browser rasters a layer
// marked will-change: transform at no less than the page's own scale, so at 25 % the
// world layer is drawn at four times the size it is shown at, here in software. When a
// drag starts or drops, its tiles can fall behind by a frame, while the page's own
// scripts take a millisecond or two of each frame.
//
// Run from web/: npx tsx ../bench/boards/canvas.ts

import { loadavg, cpus } from 'node:os';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { serviceOriginsScript } from '../../web/src/lib/api/app-config-origins';
import type { Account } from '../../web/src/lib/api/records';
import { StandInControl } from '../../web/stand-in/control-client';
import { fixtureIds } from '../../web/stand-in/state';
import { fencedContext, launchBrowser } from '../../web/tests/flows/support/browser';
import { buildComponentHarnesses } from '../../web/tests/flows/support/component-harness';
import { webRoot } from '../../web/tests/flows/support/web-build';
import { startInterfaceWithStandIn } from '../../web/tests/flows/support/interface-with-stand-in';
import type { BoardsHarnessApi } from '../../web/tests/flows/boards/boards-harness';
import { frameRecorderScript, percentile } from '../support/frame-recorder';

type HarnessWindow = Window & {
	velmoraBoards: BoardsHarnessApi;
	benchFrames: number[];
	benchTasks: number[];
	benchRecording: boolean;
};

interface PhaseFigures {
	frames: number;
	p95: number;
	worstFrame: number;
	/**
	 * Frames over the goal's 50 ms. Frames last whole refreshes (16.7 ms at 60 Hz), so a
	 * three-refresh frame reads 50.0 give or take a tenth of timer jitter: over 50 ms is
	 * four refreshes or more.
	 */
	slowFrames: number;
	longestTask: number;
}

const phases = ['pan', 'zoom', 'drag'] as const;
const refresh = 1000 / 60;
type Phase = (typeof phases)[number];

interface Recording {
	frames: number[];
	tasks: number[];
}

async function record(page: Page, script: () => Promise<void>): Promise<Recording> {
	await page.evaluate(() => {
		const holder = window as unknown as HarnessWindow;
		holder.benchFrames = [];
		holder.benchTasks = [];
		holder.benchRecording = true;
	});
	await script();
	// Let the last frames and long-task reports arrive.
	await page.waitForTimeout(300);
	return page.evaluate(() => {
		const holder = window as unknown as HarnessWindow;
		holder.benchRecording = false;
		return { frames: holder.benchFrames, tasks: holder.benchTasks };
	});
}

function figuresOf(...recordings: Recording[]): PhaseFigures {
	const frames = recordings.flatMap((recording) => recording.frames);
	const tasks = recordings.flatMap((recording) => recording.tasks);
	return {
		frames: frames.length,
		p95: percentile(frames, 0.95),
		worstFrame: Math.max(0, ...frames),
		slowFrames: frames.filter((frame) => Math.round(frame / refresh) > 3).length,
		longestTask: Math.max(0, ...tasks)
	};
}

async function openBoard(browser: Browser, origins: { app: string; api: string; auth: string }, harness: string, control: StandInControl, account: Account, boardId: string) {
	const context = await fencedContext(browser);
	await context.addInitScript({ content: serviceOriginsScript(origins) });
	await context.addInitScript({ content: frameRecorderScript });
	const page = await context.newPage();
	await page.setViewportSize({ width: 1280, height: 800 });
	await page.goto(harness);
	await page.waitForFunction(() => 'velmoraBoards' in window);
	const token = await control.token(fixtureIds.ada);
	await page.evaluate(
		({ token, account, boardId }) => {
			const api = (window as unknown as HarnessWindow).velmoraBoards;
			api.signIn(token, account);
			api.open(boardId);
		},
		{ token, account, boardId }
	);
	await page.locator('[data-board-node]').first().waitFor();
	await page.waitForTimeout(1000);
	return { context, page };
}

/** Waits until every picture in the page has arrived; says how long that took. */
async function picturesArrived(page: Page, before: string): Promise<void> {
	const started = Date.now();
	await page.waitForFunction(() => Array.from(document.images).every((image) => image.complete), undefined, { timeout: 60_000 });
	console.log(`  pictures before the ${before} arrived in ${Date.now() - started} ms`);
}

async function runPhases(page: Page): Promise<Record<Phase, PhaseFigures>> {
	const view = (await page.getByRole('application', { name: 'Board canvas' }).boundingBox())!;
	const centre = { x: view.x + view.width / 2, y: view.y + view.height / 2 };
	const results = {} as Record<Phase, PhaseFigures>;

	await page.keyboard.press('h');
	await picturesArrived(page, 'pan');
	results.pan = figuresOf(await record(page, async () => {
		await page.mouse.move(centre.x + 200, centre.y + 150);
		await page.mouse.down();
		await page.mouse.move(centre.x - 200, centre.y - 150, { steps: 60 });
		await page.mouse.move(centre.x + 200, centre.y + 150, { steps: 60 });
		await page.mouse.up();
	}));
	await page.keyboard.press('v');

	for (let step = 0; step < 6; step++) await page.keyboard.press('Control+-');
	await page.waitForTimeout(400);
	await picturesArrived(page, 'zoom');
	results.zoom = figuresOf(await record(page, async () => {
		await page.mouse.move(centre.x, centre.y);
		await page.keyboard.down('Control');
		// e^(2,500 × 0.001) ≈ 12.2: from 25 % past 300 %, where the zoom stops.
		for (let step = 0; step < 50; step++) {
			await page.mouse.wheel(0, -50);
			await page.waitForTimeout(16);
		}
		await page.keyboard.up('Control');
	}));

	await page.keyboard.press('Control+0');
	for (let step = 0; step < 4; step++) await page.keyboard.press('Control+-');
	await page.waitForTimeout(400);
	await picturesArrived(page, 'drag');
	const ids = await page.evaluate(() => {
		const nodes = Array.from(document.querySelectorAll<HTMLElement>('[data-board-node]'));
		const visible = nodes.filter((node) => {
			const box = node.getBoundingClientRect();
			return box.right > 100 && box.bottom > 80 && box.left < window.innerWidth - 100 && box.top < window.innerHeight - 100;
		});
		return visible.slice(0, 200).map((node) => node.dataset.boardNode!);
	});
	await page.evaluate((ids) => (window as unknown as HarnessWindow).velmoraBoards.canvas().setSelection(ids), ids);
	const drags: Recording[] = [];
	// Down-right, then back up-left, then down-right again.
	for (const direction of [1, -1, 1]) {
		const first = (await page.locator(`[data-board-node="${ids[0]}"]`).boundingBox())!;
		const from = { x: first.x + first.width / 2, y: first.y + first.height / 2 };
		await page.mouse.move(from.x, from.y);
		drags.push(
			await record(page, async () => {
				await page.mouse.down();
				await page.mouse.move(from.x + direction * 120, from.y + direction * 80, { steps: 60 });
				await page.mouse.move(from.x + direction * 40, from.y + direction * 160, { steps: 60 });
				await page.mouse.up();
			})
		);
		await page.waitForTimeout(500);
	}
	results.drag = figuresOf(...drags);
	console.log(`  dragged ${ids.length} items`);
	return results;
}

async function seed(apiOrigin: string, nodes: number): Promise<string> {
	const response = await fetch(`${apiOrigin}/__standin/boards/seed`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify({ accountId: fixtureIds.ada, nodes })
	});
	return ((await response.json()) as { data: { id: string } }).data.id;
}

const format = (value: number) => value.toFixed(1).padStart(7);

async function main(): Promise<void> {
	console.log(`# board canvas benchmark (${cpus().length} cores, load ${loadavg().map((value) => value.toFixed(2)).join(' ')})`);
	const componentsDir = await buildComponentHarnesses({ boards: join(webRoot, 'tests', 'flows', 'boards', 'boards-harness.ts') });
	const running = await startInterfaceWithStandIn({ '/__harness/': componentsDir });
	const { standIn, origins } = running;
	const browser = await launchBrowser();
	try {
		const control = new StandInControl(standIn.apiOrigin);
		await control.reset();
		const account = standIn.state.collection('account').get(fixtureIds.ada) as unknown as Account;
		const harness = `${origins.app}/__harness/boards.html`;
		const figures: Record<string, Record<Phase, PhaseFigures>> = {};
		for (const nodes of [20, 2000]) {
			const boardId = await seed(standIn.apiOrigin, nodes);
			const { context, page } = await openBoard(browser, origins, harness, control, account, boardId);
			console.log(`- ${nodes} nodes: ${await page.locator('[data-board-node]').count()} drawn`);
			figures[nodes] = await runPhases(page);
			await context.close();
		}
		console.log('\nphase  board   frames   p95 ms  worst ms  over 50 ms  longest task ms');
		for (const phase of phases)
			for (const nodes of [20, 2000]) {
				const row = figures[nodes][phase];
				console.log(`${phase.padEnd(6)} ${String(nodes).padStart(5)}  ${String(row.frames).padStart(7)}  ${format(row.p95)}  ${format(row.worstFrame)}  ${String(row.slowFrames).padStart(10)}  ${format(row.longestTask)}`);
			}
		console.log('\nratio 2,000 / 20 nodes (p95 frame time; longest task)');
		for (const phase of phases) {
			const big = figures[2000][phase];
			const small = figures[20][phase];
			const ratio = (a: number, b: number) => (b > 0 ? (a / b).toFixed(2) : a > 0 ? 'n/a (no long task at 20)' : '1.00');
			console.log(`${phase.padEnd(6)} ${ratio(big.p95, small.p95).padStart(6)}   ${ratio(big.longestTask, small.longestTask)}`);
		}
		const drag = figures[2000].drag;
		console.log(
			`\ngoal: p95 ratio < 3 in every phase; no frame over 50 ms while dragging (worst ${drag.worstFrame.toFixed(1)} ms, ${Math.round(drag.worstFrame / refresh)} refreshes; ${drag.slowFrames} of ${drag.frames} frames over 50 ms)`
		);
	} finally {
		await browser.close();
		await running.close();
		await rm(componentsDir, { recursive: true, force: true });
		console.log(`load after: ${loadavg().map((value) => value.toFixed(2)).join(' ')}`);
	}
}

main().catch((error: unknown) => {
	console.error(error);
	process.exitCode = 1;
});
