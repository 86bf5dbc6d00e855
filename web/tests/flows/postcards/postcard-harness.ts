// Bundled by the postcards flow: signs the service clients in with postcard prices in the
// interface configuration and mounts the publish dialog for a moment; its "Send postcard"
// opens the postcard view over it, wired as the editor wires it (the real order and
// audience clients, the media records, the app address), so closing the view goes back
// to the dialog.

import { mount, unmount } from 'svelte';
import { configureApiClient } from '$lib/api/api-client';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { appConfig, appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { recordStores, storeStack } from '$lib/api/record-stores.svelte';
import type { Account, ServiceRecord, StackRecord } from '$lib/api/records';
import { subscriberClient } from '$lib/api/service-clients';
import PublishLayer from '$lib/publish/PublishLayer.svelte';
import type { PublishStack } from '$lib/publish/publication';
import PostcardSubView from '$lib/publish/postcards/PostcardSubView.svelte';
import { postcardOrderClient } from '$lib/publish/postcards/postcard-orders';
import { postcardPricesOf } from '$lib/publish/postcards/postcard-prices';

const log = { closedPostcard: 0 };
let dialog: ReturnType<typeof mount> | undefined;
let postcard: ReturnType<typeof mount> | undefined;

function signIn(token: string, account: Account, postcards: unknown): void {
	configureAppConfig({ ...appConfigFor({ brandName: 'Nimbra', token }), postcards });
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
	recordStores.session.account = account;
}

function closePostcard(): void {
	if (postcard) void unmount(postcard);
	postcard = undefined;
	log.closedPostcard += 1;
}

function openPostcard(stack: StackRecord): void {
	const prices = postcardPricesOf(appConfig.postcards);
	if (!prices || postcard) return;
	postcard = mount(PostcardSubView, {
		target: document.body,
		props: {
			stack,
			media: recordStores.media,
			client: postcardOrderClient,
			audienceClient: subscriberClient,
			appUrl: 'https://www.nimbra.example',
			...prices,
			onclose: closePostcard
		}
	});
}

function openPublish(stack: PublishStack, media: ServiceRecord[]): void {
	if (dialog) void unmount(dialog);
	for (const record of media) recordStores.media[record.id] = record;
	storeStack(stack as unknown as StackRecord);
	dialog = mount(PublishLayer, {
		target: document.body,
		props: {
			stack,
			onclose: () => {},
			oncreateassets: () => {},
			onsendpostcard: () => openPostcard(stack as unknown as StackRecord)
		}
	});
}

export const postcardHarness = { signIn, openPublish, log };
export type PostcardHarness = typeof postcardHarness;

(window as unknown as { velmoraPostcards: PostcardHarness }).velmoraPostcards = postcardHarness;
