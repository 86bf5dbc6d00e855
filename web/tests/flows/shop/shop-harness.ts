// Bundled by the shop flow: signs the service clients in, wires the action engine (a
// chosen product is set on the slot as an action) and mounts the shop page with the
// toasts; exposes what the flow drives on `window.velmoraShop`.

import { mount } from 'svelte';
import { configureApiClient } from '$lib/api/api-client';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { wireActionProcessor } from '$lib/api/local-actions';
import { recordStores, storeStack } from '$lib/api/record-stores.svelte';
import type { Account, StackRecord } from '$lib/api/records';
import { ToastContainer } from '$lib/toasts';
import ShopHarness from './ShopHarness.svelte';

const log = { moves: [] as Array<[string, string, string]>, failMoves: false };

function signIn(token: string, account: Account): void {
	configureAppConfig(appConfigFor({ brandName: 'Nimbra', token }));
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
	recordStores.session.account = account;
	wireActionProcessor();
}

function open(stack: StackRecord, slotId: string): void {
	storeStack(stack);
	const target = document.createElement('div');
	document.body.append(target);
	mount(ShopHarness, { target, props: { stackId: stack.id, uid: String(stack.uid ?? ''), slotId, log } });
	mount(ToastContainer, { target: document.body });
}

const api = { signIn, open, log, recordStores };

export type ShopHarnessApi = typeof api;

(window as unknown as { velmoraShop: ShopHarnessApi }).velmoraShop = api;
