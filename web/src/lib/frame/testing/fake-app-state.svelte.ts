// Test double of SvelteKit's `$app/state` for the frame's components, which read the
// current path and route id from `page`: component tests mock the module with this one
// and the browser flows' harness bundles it in its place.

export const page = $state({
	url: new URL('http://127.0.0.1/library'),
	route: { id: '/library' as string | null }
});

export function goToPath(path: string, routeId: string | null = path): void {
	page.url = new URL(path, page.url);
	page.route = { id: routeId };
}
