// Where the web interface lives and its built copy that the flows serve. Kept apart from the
// harness bundling, which loads Vite and the Svelte compiler: a flow file that mounts no
// components of its own does not pay for loading them.

import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const webRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

/** Builds the interface the flows serve when web/build has none yet; throws when the build fails. */
export function ensureWebBuild(): void {
	if (existsSync(join(webRoot, 'build', 'index.html'))) return;
	console.log('No web build yet: running npm run build');
	const run = spawnSync('npm', ['run', 'build'], { cwd: webRoot, stdio: 'inherit' });
	if (run.status !== 0) throw new Error('npm run build failed');
}
