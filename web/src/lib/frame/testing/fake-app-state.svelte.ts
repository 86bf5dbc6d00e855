// Test double of SvelteKit's `$app/state` for the frame's components, which read the
// current path and route id from `page` and where a navigation is going from `navigating`
// (nowhere: this fake's navigations are done at once): component tests mock the module
// with this one and the browser flows' harness bundles it in its place.

export const page = $state({
	url: new URL('http://127.0.0.1/library'),
	route: { id: '/library' as string | null }
});

export const navigating = { to: null as { url: URL } | null };

export function goToPath(path: string, routeId: string | null = path): void {
	page.url = new URL(path, page.url);
	page.route = { id: routeId };
}
