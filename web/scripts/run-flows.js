// Runs each browser flow script in tests/flows (top-level *.ts files; helpers belong
// in subfolders) with tsx, one after another, so flows never compete for Chromium or
// ports. Every flow runs even after a failure; the exit code is 1 if any failed.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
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

const failed = [];
for (const flow of flows) {
	console.log(`\n== ${flow}`);
	const run = spawnSync(tsx, [join(flowsDir, flow)], { cwd: webRoot, stdio: 'inherit' });
	if (run.status !== 0) failed.push(flow);
}

console.log(`\n${flows.length - failed.length} of ${flows.length} flows passed.`);
if (failed.length > 0) {
	console.log(`Failed: ${failed.join(', ')}`);
	process.exit(1);
}
