import { sveltekit } from '@sveltejs/kit/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

export default defineConfig({
	plugins: [sveltekit()],
	server: { port: 5178, strictPort: true },
	build: {
		// SvelteKit's writeBundle dominates short builds; the timing hint is noise here.
		rolldownOptions: { checks: { bundlerTimings: false } }
	},
	test: {
		// A worker per core. Vitest's default keeps one core for its main process, which
		// on a two-core machine leaves the tests a single worker and half the machine idle.
		maxWorkers: availableParallelism(),
		// Test files share their worker, its environment and the modules from node_modules:
		// a fresh worker per file cost more than the tests (on 2 cores the unit tests took
		// 2:20 isolated, the component tests 2:48). What a file must start from, the app's
		// modules evaluated afresh and no timers, listeners, globals or storage left by the file
		// before, src/fresh-test-file.ts restores.
		isolate: false,
		projects: [
			{
				extends: true,
				test: {
					name: 'unit',
					environment: 'node',
					// The limit is for a test that hangs: a unit test of under a second went past
					// the default 5 s on a two-core machine at a load of 24.
					testTimeout: 15000,
					include: ['src/**/*.test.ts'],
					exclude: ['src/**/*.svelte.test.ts'],
					setupFiles: ['src/fresh-test-file.ts']
				}
			},
			{
				extends: true,
				// Adds the `browser` resolve condition (so components can mount) and
				// cleans the DOM after each test.
				plugins: [svelteTesting()],
				test: {
					name: 'component',
					environment: 'jsdom',
					// Each file still gets a fresh worker, but a thread starts and loads jsdom,
					// Svelte and the testing libraries for about a fifth less CPU than a process;
					// no component test uses process-wide APIs (chdir, TZ) that threads lack.
					pool: 'threads',
					// A component test takes well under a second alone, but the first of a file
					// also pays for compiling its components, and on a loaded two-core machine that
					// passed the default 5 s: the limit is for a test that hangs, not a slow one.
					testTimeout: 15000,
					include: ['src/**/*.svelte.test.ts'],
					setupFiles: ['src/fresh-test-file.ts', '@testing-library/jest-dom/vitest']
				}
			}
		]
	}
});
