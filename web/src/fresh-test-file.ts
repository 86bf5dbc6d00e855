// Runs before every test file of both projects. Files share a worker (`isolate: false`), so
// each one first gets back what a worker of its own would have given it.
import { afterAll, vi } from 'vitest';
import { TestFileLeftovers } from './test-file-leftovers';

// The app's modules keep state for the session (record stores, caches, the toasts, the
// current account), and a file's vi.mock only reaches the modules it imports after it: a
// module another file already loaded would keep the real one. Evaluating the app's modules
// afresh for each file gives it the stores empty and its mocks in every importer.
vi.resetModules();

// One tracker for the worker's whole life: this file runs again for every test file, and its
// module is evaluated afresh each time.
const trackerKey = Symbol.for('velmora.testFileLeftovers');
const worker = globalThis as typeof globalThis & { [trackerKey]?: TestFileLeftovers };
const leftovers = (worker[trackerKey] ??= new TestFileLeftovers(
	globalThis,
	typeof window === 'undefined' ? {} : { window, document }
));
leftovers.beginFile();

afterAll(() => {
	vi.useRealTimers();
	vi.unstubAllGlobals();
	vi.unstubAllEnvs();
	if (typeof window !== 'undefined') {
		window.localStorage.clear();
		window.sessionStorage.clear();
	}
	// What the app's modules of this file left (a toast's dismiss timer, a store's listener) goes
	// with them, as a page's would. A global, or a timer or listener the test file made itself,
	// also fails the file: the test takes it away itself.
	const left = leftovers.putBack();
	if (left.byTheTests.length > 0)
		throw new Error(`This test file left behind (now removed):\n- ${left.byTheTests.join('\n- ')}`);
});
