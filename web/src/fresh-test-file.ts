// Runs before every test file of both projects. Files share a worker (`isolate: false`), so
// each one first gets back what a worker of its own would have given it.
import { afterAll, vi } from 'vitest';

// The app's modules keep state for the session (record stores, caches, the toasts, the
// current account), and a file's vi.mock only reaches the modules it imports after it: a
// module another file already loaded would keep the real one. Evaluating the app's modules
// afresh for each file gives it the stores empty and its mocks in every importer.
vi.resetModules();

afterAll(() => {
	vi.useRealTimers();
	vi.unstubAllGlobals();
	vi.unstubAllEnvs();
	if (typeof window !== 'undefined') {
		window.localStorage.clear();
		window.sessionStorage.clear();
	}
});
