import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { buildServiceOrigins, contentPolicyDirectives } from './src/lib/links/content-policy.js';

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
		version: { pollInterval: 3_600_000 },
		// Every page shell carries the policy as a meta element, with the hashes of
		// SvelteKit's own start-up script: nothing else inline ever runs.
		csp: { mode: 'hash', directives: contentPolicyDirectives(buildServiceOrigins(process.env)) }
	}
};

export default config;
