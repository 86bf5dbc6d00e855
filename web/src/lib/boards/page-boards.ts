/**
 * Boards on this page's action engine: the local data layer gets the local
 * board repository, boards are read with GET "/board/{id}", and media an add
 * names that the page has not loaded are read into the media store before the
 * add is checked (a fresh upload is not refused for being unknown here).
 * Page thread only; `wirePageBoards` does its work once.
 */
import { apiRequest } from '$lib/api/app-client';
import { recordStores, resetGeneration } from '$lib/api/record-stores.svelte';
import type { ServiceRecord } from '$lib/api/records';
import { localActionDb } from '$lib/api/repositories/local-data-layer';
import { remoteDataLayer } from '$lib/api/repositories/remote-data-layer';
import { parseBoardContent } from './board-document';
import type { BoardRecord } from './board-repository';
import { registerBoards } from './register-boards';

export async function loadBoard(id: string): Promise<BoardRecord> {
	const reply = await apiRequest<{ data: BoardRecord }>(`/board/${encodeURIComponent(id)}`);
	// In normal form from the start: every change reads the document, and a normal one is taken as it is.
	return { ...reply.data, content: parseBoardContent(reply.data.content) };
}

async function loadMedia(ids: string[]): Promise<void> {
	const generation = resetGeneration();
	const media = await remoteDataLayer.media.multipleDocs(ids);
	if (resetGeneration() !== generation) return;
	for (const record of media as ServiceRecord[]) if (!recordStores.media[record.id]) recordStores.media[record.id] = record;
}

let wired = false;

export function wirePageBoards(): void {
	if (wired) return;
	wired = true;
	registerBoards({ db: localActionDb, loadBoard, loadMedia });
}
