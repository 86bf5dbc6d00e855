// Bundled by the paywall flow: signs the service clients in and mounts the paywall panel
// for a stack in a box as wide as the editor's side layer. How often it closed is kept
// on `window.velmoraPaywall.log`.

import { mount, unmount } from 'svelte';
import { configureApiClient } from '$lib/api/api-client';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import type { StackRecord } from '$lib/api/records';
import PaywallSettings from '$lib/publish/paywall/PaywallSettings.svelte';

const log = { closed: 0 };
let mounted: ReturnType<typeof mount> | undefined;

function signIn(token: string): void {
	configureAppConfig(appConfigFor({ brandName: 'Nimbra', token }));
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
}

function open(stack: StackRecord): void {
	if (mounted) void unmount(mounted);
	document.querySelector('[data-layer-box]')?.remove();
	const box = document.createElement('div');
	box.dataset.layerBox = '';
	Object.assign(box.style, { position: 'fixed', top: '0', right: '0', bottom: '0', width: '480px', overflow: 'auto', background: '#fff', boxShadow: '-8px 0 32px rgba(0,0,0,0.15)' });
	document.body.style.background = '#f6f6f4';
	document.body.style.fontFamily = 'system-ui, sans-serif';
	document.body.append(box);
	mounted = mount(PaywallSettings, {
		target: box,
		props: {
			stack,
			onclose: () => {
				log.closed += 1;
				if (mounted) void unmount(mounted);
				mounted = undefined;
			}
		}
	});
}

export const paywallHarness = { signIn, open, log };
export type PaywallHarness = typeof paywallHarness;

(window as unknown as { velmoraPaywall: PaywallHarness }).velmoraPaywall = paywallHarness;
