// Bundled by the uploads flow: signs the service clients in with a token, mounts the
// uploads page with the toasts, and exposes what the flow drives on
// `window.velmoraUploads`.

import { mount } from 'svelte';
import { configureApiClient } from '$lib/api/api-client';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { Account } from '$lib/api/records';
import { remoteDataLayer } from '$lib/api/repositories/remote-data-layer';
import { ToastContainer } from '$lib/toasts';
import { uploadDrafts } from '$lib/uploads/upload-drafts.svelte';
import { createUploadThumbnail, downscaleImage } from '$lib/uploads/upload-images';
import type { UploadItem } from '$lib/uploads/upload-types';
import UploadsHarness from './UploadsHarness.svelte';

const log = { coverDrops: [] as string[][], passedThrough: [] as string[], rearranged: [] as string[][] };
let page: { focusPanel(name: 'A' | 'B'): void; showMedia(ids: string[]): void } | null = null;

function signIn(token: string, account: Account): void {
	configureAppConfig(appConfigFor({ brandName: 'Nimbra', token }));
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
	recordStores.session.account = account;
}

function open(boardId: string): void {
	const target = document.createElement('div');
	document.body.append(target);
	page = mount(UploadsHarness, { target, props: { boardId, log } }) as typeof page;
	mount(ToastContainer, { target: document.body });
}

async function loadMedia(ids: string[]): Promise<void> {
	for (const media of await remoteDataLayer.media.multipleDocs(ids)) recordStores.media[media.id] = media;
	page!.showMedia(ids);
}

/** A thumbnail for a file outside any upload (the item is kept in the drafts meanwhile). */
async function thumbnailOf(file: File): Promise<{ src: string; width: number; height: number; rotation: number } | undefined> {
	const item = { id: `local-${file.name}`, file, name: file.name, size: file.size, mimeType: file.type, uploadDraft: { id: 'x' } } as UploadItem;
	const made = await createUploadThumbnail(item);
	return made.thumbnail;
}

const api = {
	signIn,
	open,
	loadMedia,
	focusPanel: (name: 'A' | 'B') => page!.focusPanel(name),
	log,
	recordStores,
	uploadDrafts,
	downscaleImage,
	thumbnailOf
};

export type UploadsHarnessApi = typeof api;

(window as unknown as { velmoraUploads: UploadsHarnessApi }).velmoraUploads = api;
