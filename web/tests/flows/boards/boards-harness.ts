// Bundled by the boards flow and the canvas benchmark: signs the service clients in,
// mounts the board canvas with its Unsorted panel over a board read from the
// stand-in, and exposes what the flow drives on `window.velmoraBoards`. The page's
// requests are applied as board actions through the page's action engine, so every
// edit is projected at once and confirmed by the stand-in.

import { mount } from 'svelte';
import { configureApiClient } from '$lib/api/api-client';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { Account } from '$lib/api/records';
import { ToastContainer } from '$lib/toasts';
import { boardDocStore } from '$lib/boards/board-doc-store.svelte';
import BoardsHarness from './BoardsHarness.svelte';

export interface HarnessLog {
	requests: { name: string; args: unknown[] }[];
	selection: string[];
	/** Each action the page sent, and whether the engine took it. */
	actions: { name: string; ok: boolean }[];
}

const log: HarnessLog = { requests: [], selection: [], actions: [] };
let page: { canvasHandle(): unknown; settled(): Promise<void> } | null = null;

function signIn(token: string, account: Account): void {
	configureAppConfig(appConfigFor({ brandName: 'Nimbra', token }));
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
	recordStores.session.account = account;
}

function open(boardId: string, options: { unsortedOpen?: boolean } = {}): void {
	const target = document.createElement('div');
	target.className = 'harness-root';
	document.body.append(target);
	page = mount(BoardsHarness, { target, props: { boardId, log, unsortedOpen: options.unsortedOpen ?? false } }) as typeof page;
	mount(ToastContainer, { target: document.body });
}

/** The board as this page shows it (stored document with pending changes laid over). */
function content(boardId: string) {
	const record = boardDocStore.projectedBoard(boardId);
	return record ? JSON.parse(JSON.stringify(record.content)) : null;
}

const api = {
	signIn,
	open,
	log,
	content,
	version: (boardId: string) => boardDocStore.get(boardId)?.version ?? null,
	settled: () => page!.settled(),
	canvas: () => page!.canvasHandle() as { clientToWorld(x: number, y: number): { x: number; y: number }; setSelection(ids: string[]): void }
};

export type BoardsHarnessApi = typeof api;

(window as unknown as { velmoraBoards: BoardsHarnessApi }).velmoraBoards = api;
