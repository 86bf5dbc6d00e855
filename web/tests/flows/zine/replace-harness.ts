// Bundled by the zine replacements flow: signs the service clients in with a token and
// mounts the replace dialog over a document; exposes what the flow drives on
// `window.velmoraZineReplace`.
import { mount } from 'svelte';
import { configureApiClient } from '$lib/api/api-client';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import type { ZineDocument } from '../../../src/lib/zine/zine-document';
import type { ZineMedia } from '../../../src/lib/zine/zine-print';
import ReplaceHarness from './ReplaceHarness.svelte';

function signIn(token: string): void {
	configureAppConfig(appConfigFor({ brandName: 'Nimbra', token }));
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
}

function open(props: { stackId: string; mediaId: string; document: ZineDocument; library: Record<string, ZineMedia> }): void {
	const target = document.createElement('div');
	document.body.append(target);
	mount(ReplaceHarness, { target, props });
}

const api = { signIn, open };
export type ZineReplaceHarnessApi = typeof api;
(window as unknown as { velmoraZineReplace: ZineReplaceHarnessApi }).velmoraZineReplace = api;
