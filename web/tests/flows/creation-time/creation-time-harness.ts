// Bundled by the creation-time flow: signs the service clients in with a token, starts
// tracking a story, and opens the story statistics modal; exposes what the flow drives
// on `window.velmoraCreationTime`.

import { mount, unmount } from 'svelte';
import { configureApiClient } from '$lib/api/api-client';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { Account } from '$lib/api/records';
import { flushCreationTime, hasPendingCreationTime, startCreationTimeTracking } from '$lib/creation-time/creation-time';
import StoryStats from '$lib/creation-time/StoryStats.svelte';

let stopTracking: (() => void) | null = null;
let stats: ReturnType<typeof mount> | null = null;

function signIn(token: string, account: Account): void {
	configureAppConfig(appConfigFor({ brandName: 'Nimbra', token }));
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
	recordStores.session.account = account;
}

function track(stackId: string, uid: string): void {
	stopTracking?.();
	stopTracking = startCreationTimeTracking({ objectType: 'stack', objectId: stackId }, uid);
}

function openStats(stackId: string, title: string, showCreationTime: boolean): void {
	const target = document.createElement('div');
	document.body.append(target);
	stats = mount(StoryStats, {
		target,
		props: {
			stackId,
			title,
			showCreationTime,
			onclose: () => {
				if (stats) unmount(stats);
				stats = null;
			}
		}
	});
}

const api = { signIn, track, openStats, flush: flushCreationTime, hasPending: hasPendingCreationTime, isOpen: () => stats !== null };

export type CreationTimeHarnessApi = typeof api;

(window as unknown as { velmoraCreationTime: CreationTimeHarnessApi }).velmoraCreationTime = api;
