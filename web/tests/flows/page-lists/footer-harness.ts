// Bundled by the page-lists flow: mounts the site footer in each style for an account, full
// width on an otherwise empty page, so the flow can look at them.

import { mount, unmount } from 'svelte';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { Account } from '$lib/api/records';
import type { FooterStyle } from '$lib/content/presets';
import SiteFooter from '$lib/site-footer/SiteFooter.svelte';

let mounted: ReturnType<typeof mount> | undefined;

function show(account: Account, style: FooterStyle, headline: string): void {
	configureAppConfig(appConfigFor({ brandName: 'Nimbra', token: null }));
	recordStores.session.account = account;
	if (mounted) void unmount(mounted);
	document.body.style.margin = '0';
	document.body.style.fontFamily = 'system-ui, sans-serif';
	mounted = mount(SiteFooter, { target: document.body, props: { footer: { footerStyle: style, headline } } });
}

export const footerHarness = { show };
export type FooterHarness = typeof footerHarness;

(window as unknown as { velmoraFooter: FooterHarness }).velmoraFooter = footerHarness;
