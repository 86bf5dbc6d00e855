// The service origins the interface calls, and the run-time override a test run gives
// them: a page global set before the interface's scripts run, so tests can start the
// stand-in on ports the system picks and still use an interface built once. Only the
// browser flows' init script and, in builds with the test hooks, the desktop shell (from
// VELMORA_TEST_SERVICE_ORIGINS) set it; nothing sets it in a release build. Pure: no
// Svelte, no DOM.

/**
 * Origins of the service: its web editing application, its API and its sign-in service;
 * and the base of the web-font service whose "css2" style sheets print and carousel text
 * is drawn with (the public one, or the stand-in's own when the interface runs against it).
 */
export interface BuildOrigins {
	app: string;
	api: string;
	auth: string;
	fonts: string;
}

/** The page global holding `{ app?, api?, auth?, fonts? }` when a test run overrides the origins. */
export const serviceOriginsGlobal = '__VELMORA_SERVICE_ORIGINS__';

function isWebOrigin(value: unknown): value is string {
	if (typeof value !== 'string') return false;
	try {
		const url = new URL(value);
		return url.protocol === 'http:' || url.protocol === 'https:';
	} catch {
		return false;
	}
}

/** `built` with each field of `override` that is an http(s) address in its place; anything else is ignored. */
export function withRunTimeOrigins(built: BuildOrigins, override: unknown): BuildOrigins {
	if (typeof override !== 'object' || override === null) return built;
	const given = override as Partial<Record<keyof BuildOrigins, unknown>>;
	return {
		app: isWebOrigin(given.app) ? given.app : built.app,
		api: isWebOrigin(given.api) ? given.api : built.api,
		auth: isWebOrigin(given.auth) ? given.auth : built.auth,
		fonts: isWebOrigin(given.fonts) ? given.fonts : built.fonts
	};
}

/** The script a test harness runs in a page before its own scripts, to hand it `origins`. */
export function serviceOriginsScript(origins: Partial<BuildOrigins>): string {
	return `window[${JSON.stringify(serviceOriginsGlobal)}] = Object.freeze(${JSON.stringify(origins)});`;
}
