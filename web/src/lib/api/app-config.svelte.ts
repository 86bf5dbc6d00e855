// The interface configuration: one reactive object read by every feature, written only
// through `configureAppConfig` (by the root layout when the brand name or token changes).
// The service's origins are fixed when the interface is built, from VITE_* variables;
// without them the build points at the local stand-in's default loopback ports, which is
// what the demo (tools/run.sh) runs against. A test run may override them at run time
// (app-config-origins.ts). Page thread only.

import { configureApiClient } from './api-client';
import { serviceOriginsGlobal, withRunTimeOrigins, type BuildOrigins } from './app-config-origins';
import { originOf } from './url-parts';
import { webFontServiceOrigin } from '$lib/fonts/web-font-url';
import { buildServiceOrigins, imageSources } from '$lib/links/content-policy.js';
import { setImageSources } from '$lib/links/links';

/** Origins of media and upload storage other than the API origin, fixed at build time. */
const storageOrigins = buildServiceOrigins(import.meta.env).storage;

export type { BuildOrigins } from './app-config-origins';

export interface AppConfig {
	brandName: string;
	/** Origin of the service's web editing application (only linked to). */
	appUrl: string;
	/** API origin followed by "/api", no trailing slash. */
	apiBaseUrl: string;
	/** Origin of the sign-in service. */
	authUrl: string;
	signInUrl: string;
	/** Origin of the realtime socket (the API origin). */
	socketUrl: string;
	/** The session token, or "" when none. */
	websocketToken: string;
	textLengthArticleUrl?: string;
	postcards?: unknown;
}

// Keep in step with the stand-in's default ports (stand-in/config.ts); its API origin also
// plays the web application's (the newsletter view).
const standInDefaults: BuildOrigins = {
	app: 'http://127.0.0.1:48710',
	api: 'http://127.0.0.1:48710',
	auth: 'http://127.0.0.1:48711',
	fonts: 'http://127.0.0.1:48710/fonts'
};

function fromEnv(value: unknown, fallback: string): string {
	return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
}

// Fonts come from the stand-in when the build runs against it; a build for the service
// (an API origin given, no font origin) uses the public web-font service.
const builtForService = fromEnv(import.meta.env.VITE_API_ORIGIN, '') !== '';

export const buildOrigins: BuildOrigins = withRunTimeOrigins(
	{
		app: fromEnv(import.meta.env.VITE_APP_ORIGIN, standInDefaults.app),
		api: fromEnv(import.meta.env.VITE_API_ORIGIN, standInDefaults.api),
		auth: fromEnv(import.meta.env.VITE_AUTH_ORIGIN, standInDefaults.auth),
		fonts: fromEnv(import.meta.env.VITE_FONT_ORIGIN, builtForService ? webFontServiceOrigin : standInDefaults.fonts)
	},
	(globalThis as Record<string, unknown>)[serviceOriginsGlobal]
);

export const appConfig: AppConfig = $state({
	brandName: '',
	appUrl: '',
	apiBaseUrl: '',
	authUrl: '',
	signInUrl: '',
	socketUrl: '',
	websocketToken: '',
	textLengthArticleUrl: undefined,
	postcards: undefined
});

/**
 * Copies every field into `appConfig` and points the repository client at
 * `apiBaseUrl`. Safe to call again at any time; nothing is cleared.
 */
export function configureAppConfig(config: AppConfig): void {
	appConfig.brandName = config.brandName;
	appConfig.appUrl = config.appUrl;
	appConfig.apiBaseUrl = config.apiBaseUrl;
	appConfig.authUrl = config.authUrl;
	appConfig.signInUrl = config.signInUrl;
	appConfig.socketUrl = config.socketUrl;
	appConfig.websocketToken = config.websocketToken;
	appConfig.textLengthArticleUrl = config.textLengthArticleUrl;
	appConfig.postcards = config.postcards;
	configureApiClient({ baseUrl: config.apiBaseUrl });
	setImageSources(imageSources({ api: originOf(config.apiBaseUrl, pageOrigin()) ?? '', storage: storageOrigins }));
}

/** The API base for an API origin: "/api" when the origin has no path of its own. */
export function apiBaseUrlFor(apiOrigin: string): string {
	const url = new URL(apiOrigin);
	if (url.pathname === '' || url.pathname === '/') url.pathname = '/api';
	return url.toString().replace(/\/+$/, '');
}

/** The configuration record the root layout hands to `configureAppConfig`. */
export function appConfigFor(
	session: { brandName?: string | null; token?: string | null },
	origins: Pick<BuildOrigins, 'app' | 'api' | 'auth'> = buildOrigins
): AppConfig {
	const authUrl = origins.auth.replace(/\/+$/, '');
	return {
		brandName: session.brandName || 'Nimbra',
		appUrl: origins.app,
		apiBaseUrl: apiBaseUrlFor(origins.api),
		authUrl,
		signInUrl: `${authUrl}/sign-in`,
		socketUrl: origins.api,
		websocketToken: session.token ?? ''
	};
}

/** Whether a URL lies on the configured API origin (the only place the bearer goes). */
export function isApiOrigin(url: string): boolean {
	const base = apiOriginOf(appConfig.apiBaseUrl);
	return base !== undefined && originOf(url, pageOrigin()) === base;
}

function apiOriginOf(apiBaseUrl: string): string | undefined {
	return apiBaseUrl === '' ? undefined : originOf(apiBaseUrl, pageOrigin());
}

/** The page's own origin, or undefined outside a page (tests in Node). */
export function pageOrigin(): string | undefined {
	return typeof location === 'undefined' ? undefined : location.origin;
}
