// Test double of SvelteKit's `$app/navigation` for the browser flows' harness, which has
// no router: navigation moves the fake page state of fake-app-state.svelte.ts, and the
// navigation hooks never fire.

import { goToPath } from './fake-app-state.svelte';

export async function goto(url: string | URL): Promise<void> {
	const target = new URL(url, location.href);
	goToPath(target.pathname + target.search);
}

export function beforeNavigate(): void {}

export function afterNavigate(): void {}
