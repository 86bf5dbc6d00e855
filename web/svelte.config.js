import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// The desktop shell serves build/ from its asset table: the exact file, then
		// `<path>.html`, then the index.html fallback for dynamic routes.
		adapter: adapter({
			pages: 'build',
			assets: 'build',
			fallback: 'index.html',
			precompress: false,
			strict: true
		}),
		// The hourly check for a newer build ("_app/version.json"); the root layout
		// also checks when the window gains focus.
		version: { pollInterval: 3_600_000 }
	}
};

export default config;
