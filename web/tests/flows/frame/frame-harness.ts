// Bundled by the frame flow: mounts the top bar and the footer the way the root layout
// will, with the sign-in side played by `window.velmoraFrame` (a token and an account)
// and the desktop's native commands for clearing the library and the session.

import { mount, unmount } from 'svelte';
import { configureApiClient } from '$lib/api/api-client';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { Account } from '$lib/api/records';
import { registerClearLocalLibrary, registerSignOut } from '$lib/frame/account-seam.svelte';
import Footer from '$lib/frame/Footer.svelte';
import TopBar from '$lib/frame/TopBar.svelte';

type Desktop = { invoke(name: string, args?: Record<string, unknown>): Promise<unknown> };
const desktop = () => (window as unknown as { __VELMORA__: Desktop }).__VELMORA__;

let mounted: Array<ReturnType<typeof mount>> = [];

function showSignedOut(): void {
	for (const component of mounted) void unmount(component);
	mounted = [];
	const note = document.createElement('p');
	note.textContent = 'Signed out';
	document.body.append(note);
}

function signIn(token: string, account: Account): void {
	configureAppConfig(appConfigFor({ brandName: 'Nimbra', token }));
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
	recordStores.session.account = account;
	registerClearLocalLibrary(async () => {
		await desktop().invoke('clear_import_session', {});
	});
	registerSignOut(async () => {
		await desktop().invoke('clear_auth_jwt', {});
		recordStores.session.account = null;
		showSignedOut();
	});
	mounted = [mount(TopBar, { target: document.body }), mount(Footer, { target: document.body })];
}

export const frameHarness = { signIn };
export type FrameHarness = typeof frameHarness;

(window as unknown as { velmoraFrame: FrameHarness }).velmoraFrame = frameHarness;
