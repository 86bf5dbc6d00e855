// Runs each browser flow script in tests/flows (top-level *.ts files; helpers belong
// in subfolders) in a Node process of its own with tsx's loader (the tsx command would start
// two). Flows are independent (each takes free ports, its own stand-in and temporary
// folders), so several run at once: one per core, at most four, or VELMORA_FLOW_JOBS. Each
// of those workers keeps one Chromium that its flow files connect to one after another (a
// file that needs switches of its own launches its own), and the page harness is built once
// for all files. Each flow's output is printed in one piece when it ends, with its time.
// Every flow runs even after a failure, and none is run again: the exit code is 1 if any
// failed. With VELMORA_FLOWS_REPORT set, the counts are also written there as JSON
// ({ files, filesFailed, tests, testsFailed }).

import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { rm, writeFile } from 'node:fs/promises';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BrowserServer } from 'playwright-core';
import { launchBrowserServer } from '../tests/flows/support/browser';
import { buildPageHarness } from '../tests/flows/support/harness-build';
import { ensureWebBuild } from '../tests/flows/support/web-build';

const webRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
const flowsDir = join(webRoot, 'tests', 'flows');

interface FlowResult {
	flow: string;
	passed: boolean;
	seconds: number;
	tests: number;
	testsFailed: number;
}

// Flow files named on the command line (`npm run flows -- kinetic galleries`), else all.
const chosen = new Set(process.argv.slice(2).map((name) => (name.endsWith('.ts') ? name : `${name}.ts`)));
const flows = existsSync(flowsDir)
	? readdirSync(flowsDir, { withFileTypes: true })
			.filter((entry) => entry.isFile() && entry.name.endsWith('.ts'))
			.map((entry) => entry.name)
			.filter((name) => chosen.size === 0 || chosen.has(name))
			.sort()
	: [];

if (flows.length === 0) {
	console.log('No browser flows in tests/flows yet.');
	process.exit(0);
}

const jobs = Math.max(1, Number(process.env.VELMORA_FLOW_JOBS) || Math.min(4, availableParallelism()));

// A flow file takes about a minute on two cores; one still running after this long is stuck
// (a wait with no end), and is stopped and failed rather than holding the whole run.
const flowTimeoutSeconds = Number(process.env.VELMORA_FLOW_TIMEOUT_SECONDS) || 600;

// The flows' process groups, stopped with the runner if it is interrupted: being groups of
// their own, they would not get the terminal's Ctrl+C.
const running = new Set<number>();
for (const signal of ['SIGINT', 'SIGTERM'] as const) {
	process.once(signal, () => {
		for (const group of running) process.kill(-group, 'SIGKILL');
		process.exit(1);
	});
}

/** Runs one flow; resolves with its result, once its output is printed. */
function runFlow(flow: string, env: NodeJS.ProcessEnv): Promise<FlowResult> {
	return new Promise((resolve) => {
		const started = Date.now();
		// Its own process group, so a stuck flow is stopped with everything it started.
		const child = spawn(process.execPath, ['--import', 'tsx', join(flowsDir, flow)], { cwd: webRoot, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
		if (child.pid !== undefined) running.add(child.pid);
		let timedOut = false;
		const timer = setTimeout(() => {
			timedOut = true;
			if (child.pid !== undefined) process.kill(-child.pid, 'SIGKILL');
		}, flowTimeoutSeconds * 1000);
		const output: Buffer[] = [];
		child.stdout.on('data', (chunk: Buffer) => output.push(chunk));
		child.stderr.on('data', (chunk: Buffer) => output.push(chunk));
		const result = (passed: boolean): FlowResult => {
			const text = Buffer.concat(output).toString();
			const testsFailed = text.match(/^not ok - /gm)?.length ?? 0;
			const tests = (text.match(/^ok - /gm)?.length ?? 0) + testsFailed;
			return { flow, passed, seconds: (Date.now() - started) / 1000, tests, testsFailed };
		};
		child.on('close', (code, signal) => {
			clearTimeout(timer);
			if (child.pid !== undefined) running.delete(child.pid);
			const done = result(code === 0);
			process.stdout.write(`\n== ${flow} (${done.seconds.toFixed(1)} s)\n`);
			process.stdout.write(Buffer.concat(output));
			if (timedOut) process.stdout.write(`${flow} failed: still running after ${flowTimeoutSeconds} s, stopped\n`);
			else if (code !== 0) process.stdout.write(`${flow} failed (${signal ?? `exit ${code}`})\n`);
			resolve(done);
		});
		child.on('error', (error) => {
			clearTimeout(timer);
			process.stdout.write(`\n== ${flow}\ncould not start: ${error.message}\n`);
			resolve(result(false));
		});
	});
}

/** A worker's Chromium, launched again if the last one went away. */
class WorkerBrowser {
	#server: BrowserServer | null = null;
	#closed = true;

	async address(): Promise<string> {
		if (!this.#server || this.#closed) {
			this.#server = await launchBrowserServer();
			this.#closed = false;
			this.#server.on('close', () => (this.#closed = true));
		}
		return this.#server.wsEndpoint();
	}

	async close(): Promise<void> {
		await this.#server?.close();
	}
}

const started = Date.now();
ensureWebBuild();
const harness = await buildPageHarness();
const browsers = Array.from({ length: Math.min(jobs, flows.length) }, () => new WorkerBrowser());
const results: FlowResult[] = [];
try {
	const queue = [...flows];
	await Promise.all(
		browsers.map(async (browser) => {
			for (let flow = queue.shift(); flow !== undefined; flow = queue.shift()) {
				const env = { ...process.env, VELMORA_FLOWS_HARNESS: harness, VELMORA_FLOWS_BROWSER: await browser.address() };
				results.push(await runFlow(flow, env));
			}
		})
	);
} finally {
	await Promise.all(browsers.map((browser) => browser.close()));
	await rm(harness, { recursive: true, force: true });
}

const failed = results.filter((result) => !result.passed).map((result) => result.flow).sort();
const tests = results.reduce((sum, result) => sum + result.tests, 0);
const testsFailed = results.reduce((sum, result) => sum + result.testsFailed, 0);
const slowest = [...results].sort((a, b) => b.seconds - a.seconds).slice(0, 5);
console.log(`\n${flows.length - failed.length} of ${flows.length} flows passed (${tests - testsFailed} of ${tests} tests), ` +
	`in ${((Date.now() - started) / 1000).toFixed(0)} s with ${browsers.length} at once.`);
console.log(`Slowest: ${slowest.map((result) => `${result.flow} ${result.seconds.toFixed(0)} s`).join(', ')}`);
if (process.env.VELMORA_FLOWS_REPORT) {
	const report = { files: flows.length, filesFailed: failed.length, tests, testsFailed };
	await writeFile(process.env.VELMORA_FLOWS_REPORT, JSON.stringify(report));
}
if (failed.length > 0) {
	console.log(`Failed: ${failed.join(', ')}`);
	process.exit(1);
}
