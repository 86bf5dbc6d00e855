// Bundled for the browser by the flows (see harness-build.ts) and loaded into a page on
// the flows' static origin, so the service clients run in Chromium against the
// stand-in with real CORS, cookies and WebSockets. Exposes the modules on
// `window.velmoraFlows`.

import { apiJson, configureApiClient } from '$lib/api/api-client';
import { apiRequest, fetchWithAuth, setAuthHeaderProvider, uploadMultipart } from '$lib/api/app-client';
import { appConfig, appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { ValidationException } from '$lib/api/errors';
import { LiveRefresh } from '$lib/api/live-refresh';
import { disposeRealtimeClient, getRealtimeClient } from '$lib/api/realtime';
import { recordStores, storeStack } from '$lib/api/record-stores.svelte';
import { remoteDataLayer } from '$lib/api/repositories/remote-data-layer';
import { listAllStackSummaries } from '$lib/api/stack-lists';
import { authSession } from '$lib/desktop/auth-session.svelte';
import { desktopFetch } from '$lib/desktop/desktop-fetch';
import { mount } from 'svelte';
import { annotationClient, connectLibraryDesktop, connectLibrarySession, LibraryView, localImportStore, sessionFetch } from '$lib/library';
import { boardsApiUrl } from '$lib/boards/boards-api';
import { ToastContainer } from '$lib/toasts';
import { holdLateKeys } from '$lib/ui/late-keys';
import { invokeLibraryPort } from './library-desktop';

/** Signs the clients in with a token, as the root layout does. */
function signIn(token: string): void {
	configureAppConfig(appConfigFor({ brandName: 'Nimbra', token }));
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
}

/** Mounts the library screen with the fake desktop and a fixed session, as the root layout will. */
function mountLibrary(token: string): void {
	holdLateKeys();
	connectLibraryDesktop(invokeLibraryPort());
	connectLibrarySession({
		authHeaders: () => ({ Authorization: `Bearer ${token}` }),
		refreshSession: async () => false,
		handleUnauthorized: () => undefined
	});
	annotationClient.configure({ api: (path, init) => sessionFetch(boardsApiUrl(path), init), apiUrl: (path) => boardsApiUrl(path) });
	const target = document.createElement('main');
	target.style.height = '640px';
	document.body.append(target);
	mount(LibraryView, { target });
	mount(ToastContainer, { target: document.body });
}

export const pageHarness = {
	mountLibrary,
	localImportStore,
	signIn,
	appConfig,
	apiJson,
	apiRequest,
	fetchWithAuth,
	uploadMultipart,
	ValidationException,
	remoteDataLayer,
	listAllStackSummaries,
	getRealtimeClient,
	disposeRealtimeClient,
	LiveRefresh,
	recordStores,
	storeStack,
	authSession,
	desktopFetch
};

export type PageHarness = typeof pageHarness;

(window as unknown as { velmoraFlows: PageHarness }).velmoraFlows = pageHarness;
