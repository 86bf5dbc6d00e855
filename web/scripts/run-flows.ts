// Runs each browser flow script in tests/flows (top-level *.ts files; helpers belong
// in subfolders) with tsx. Flows are independent (each takes free ports, its own stand-in
// and temporary folders), so several run at once — half the cores, at most four, or
// VELMORA_FLOW_JOBS — with each flow's output printed in one piece when it ends. Every
// flow runs even after a failure; the exit code is 1 if any failed.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const webRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
const flowsDir = join(webRoot, 'tests', 'flows');
const tsx = join(webRoot, 'node_modules', '.bin', 'tsx');

const flows = existsSync(flowsDir)
	? readdirSync(flowsDir, { withFileTypes: true })
			.filter((entry) => entry.isFile() && entry.name.endsWith('.ts'))
			.map((entry) => entry.name)
			.sort()
	: [];

if (flows.length === 0) {
	console.log('No browser flows in tests/flows yet.');
	process.exit(0);
}

const jobs = Math.max(1, Number(process.env.VELMORA_FLOW_JOBS) || Math.min(4, Math.floor(availableParallelism() / 2)));

/** Runs one flow; resolves with whether it passed, once its output is printed. */
function runFlow(flow) {
	return new Promise((resolve) => {
		const started = Date.now();
		const child = spawn(tsx, [join(flowsDir, flow)], { cwd: webRoot, stdio: ['ignore', 'pipe', 'pipe'] });
		const output = [];
		child.stdout.on('data', (chunk) => output.push(chunk));
		child.stderr.on('data', (chunk) => output.push(chunk));
		child.on('close', (code, signal) => {
			const seconds = ((Date.now() - started) / 1000).toFixed(1);
			process.stdout.write(`\n== ${flow} (${seconds} s)\n`);
			process.stdout.write(Buffer.concat(output));
			if (code !== 0) process.stdout.write(`${flow} failed (${signal ?? `exit ${code}`})\n`);
			resolve(code === 0);
		});
		child.on('error', (error) => {
			process.stdout.write(`\n== ${flow}\ncould not start: ${error.message}\n`);
			resolve(false);
		});
	});
}

const failed = [];
const queue = [...flows];
await Promise.all(
	Array.from({ length: Math.min(jobs, queue.length) }, async () => {
		for (let flow = queue.shift(); flow !== undefined; flow = queue.shift()) {
			if (!(await runFlow(flow))) failed.push(flow);
		}
	})
);
failed.sort();

console.log(`\n${flows.length - failed.length} of ${flows.length} flows passed.`);
if (failed.length > 0) {
	console.log(`Failed: ${failed.join(', ')}`);
	process.exit(1);
}
