/**
 * The state and work of one open board page: loading with its guards, the three
 * ways a change is written (the open board through the action engine, other
 * boards by POST "/action", renames and trash by REST), the canvas callbacks,
 * transfers, the add-to-board picker, uploads and paste, story creation and the
 * side panel, dialogs and menus the page shows. Every await is followed by the
 * guards (same board, same stored content where it matters, same reset
 * generation), so work started on one board never lands on the next. Text from
 * the service is kept as data; the page shows it as text. Page thread only.
 */
import { apiRequest } from '$lib/api/app-client';
import { recordStores, resetGeneration } from '$lib/api/record-stores.svelte';
import type { ServiceRecord } from '$lib/api/records';
import { remoteDataLayer } from '$lib/api/repositories/remote-data-layer';
import { sessionSenderId } from '$lib/content/action';
import { hasPendingActions, pushAction, undoLastAction, waitForActionsToSettle, type PushActionRecord } from '$lib/content/action-engine';
import type { ActionRecord } from '$lib/content/content-types';
import { spaceLayoutOf, storyLayoutFor } from '$lib/content/space-layouts';
import { toasts } from '$lib/toasts';
import { afterNextPaint } from '$lib/ui/after-next-paint';
import { holdUntilHandedOver } from '$lib/ui/typed-text';
import { inProgressUploads, isSampleMedia, isUploadInFlight, removeFastPassDrafts, storyPathWithSidebar, uploadDrafts } from '$lib/uploads/upload-drafts.svelte';
import { uploadSelectedFiles } from '$lib/uploads/upload-selected-files';
import type { BoardActionName, BoardActionPayload } from './board-actions';
import { boardDocStore, type BoardProjection } from './board-doc-store.svelte';
import {
	addPlacedNodes,
	addUnsortedNodes,
	boardMediaIds,
	freeGridPositions,
	moveNodes,
	moveNodesToUnsorted,
	normalizeBoardContent,
	parseBoardContent,
	placeUnsortedNode,
	reachableBoards,
	rebaseBoardChange,
	referencedBoardIds,
	removeBoardNodes,
	removeMediaOnly,
	reorderUnsortedNode,
	resolveUnsortedAnchor,
	setNodeText,
	unsortedDropAnchor,
	type BoardContent,
	type BoardNodeInput,
	type NodePosition
} from './board-document';
import { archivedBoardIdsOf, boardsOrphanedByRemoval } from './board-lists';
import { boardPageClient, failureText } from './board-page-client';
import {
	addedItemsLabel,
	boardNameInSentence,
	createButtonState,
	feedRefusal,
	mediaIdsOfItems,
	newNodeId,
	parsePublishedMode,
	pickerCandidates,
	printZineMediaIds,
	publishedModePrefix,
	transferHalfDoneText,
	transferPlan,
	trashLabel,
	trashToastText,
	type CreateButtonState,
	type PublishedMode
} from './board-page-rules';
import { boardPath } from './board-path';
import type { BoardRecord } from './board-repository';
import type { SidePanelRequest } from './BoardSidePanel.svelte';
import { loadBoard } from './page-boards';
import { appPath } from '$lib/links/links';

export const boardSaveFailed = 'Could not save the board change.';
export const boardNotLoaded = 'Board is no longer loaded';
/** Named when the app quits or the page is left while a change waits its turn to be sent. */
export const boardChangeNotSent = 'A change to the board is not saved yet';
export const undoGuardText = 'Finish the drag and let the board save before undoing.';

export interface Point {
	x: number;
	y: number;
}

export interface PickerState {
	items: string[];
	label: string;
	left: number;
	top: number;
	boards: BoardRecord[];
	loading: boolean;
	excluded: Set<string>;
}

export interface ContextMenuState {
	x: number;
	y: number;
	ids: string[];
}

export interface CreateSpace {
	id: string;
	record: ServiceRecord;
	layout: string | null;
	refusal: string | null;
}

export interface CreateDialogState {
	spaces: CreateSpace[];
	/** A zine space whose format is being chosen. */
	formatFor: CreateSpace | null;
	creatingId: string | null;
}

export interface PageCallbacks {
	onstorycreated?: (stack: ServiceRecord, path: string) => void;
	onopenstory?: (stack: { id: string; path: string }, path: string) => void;
	navigate: (path: string) => void;
}

export const creatingSteps = [
	'Preparing your story...',
	'Optimizing images for different devices...',
	'Adjusting layout compositions...',
	'Preparing editor for further fine-tuning...'
] as const;

/** The longest the creation waits for its overlay. */
export const overlayMaxMs = 10_000;
const overlayStepMs = 700;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export class BoardPageModel {
	readonly boardId: string;
	readonly spaceId: string | null;
	readonly showQuickCollection: boolean;
	#callbacks: PageCallbacks;
	#open = true;
	#generation = resetGeneration();

	selection = $state<string[]>([]);
	mediaSettled = $state(false);
	loadError = $state<string | null>(null);
	sidePanel = $state<SidePanelRequest | null>(null);
	sidePanelReload = $state(0);
	picker = $state<PickerState | null>(null);
	contextMenu = $state<ContextMenuState | null>(null);
	exportRequest = $state<{ mediaIds: string[]; fromSelection: boolean } | null>(null);
	createDialog = $state<CreateDialogState | null>(null);
	duplicateOpen = $state(false);
	publishedMode = $state<PublishedMode>('on');
	creating = $state(false);
	creatingStep = $state(0);
	removingBoard = $state(false);
	addingToBoard = $state(false);
	dragging = $state(false);
	#listLoad: 'none' | 'running' | 'done' | 'failed' = 'none';

	constructor(boardId: string, spaceId: string | null, callbacks: PageCallbacks, showQuickCollection = true) {
		this.boardId = boardId;
		this.spaceId = spaceId;
		this.#callbacks = callbacks;
		this.showQuickCollection = showQuickCollection;
		this.publishedMode = parsePublishedMode(readStorage(publishedModePrefix + boardId));
	}

	// ---- reading ----

	get board(): BoardRecord | null {
		return boardDocStore.projectedBoard(this.boardId);
	}

	get content(): BoardContent {
		return this.board?.content ?? { version: 1, items: {} };
	}

	get isMain(): boolean {
		return this.board?.type === 'main';
	}

	get isPlanning(): boolean {
		return this.board !== null && this.board.type !== 'main';
	}

	/** The selection, keeping only ids still placed on the board. */
	get selectedIds(): string[] {
		const items = this.content.items;
		return this.selection.filter((id) => Object.hasOwn(items, id));
	}

	get media(): ServiceRecord[] {
		return boardMediaIds(this.content)
			.map((id) => recordStores.media[id])
			.filter((record): record is ServiceRecord => record !== undefined);
	}

	get mediaCount(): number {
		return boardMediaIds(this.content).length;
	}

	get sampleCount(): number {
		return this.media.filter((record) => isSampleMedia(record as { sourceKey?: unknown })).length;
	}

	/** Uploads of this board still in flight; other drafts never hold Create back. */
	get uploadsInProgress() {
		return inProgressUploads(uploadDrafts.values()).filter(
			(draft) => draft.uploadDraft.objectType === 'board' && draft.uploadDraft.objectId === this.boardId && isUploadInFlight(draft)
		);
	}

	get selectedMediaIds(): string[] {
		return mediaIdsOfItems(this.content, this.selectedIds);
	}

	get createState(): CreateButtonState {
		return createButtonState({
			creating: this.creating,
			uploadsInProgress: this.uploadsInProgress.length,
			hasSelection: this.selectedIds.length > 0,
			selectedMediaCount: this.selectedMediaIds.length,
			boardMediaCount: this.mediaCount
		});
	}

	get pendingEdits(): boolean {
		return boardDocStore.hasPendingBoardChange(this.boardId) || hasPendingActions('board', this.boardId);
	}

	/** Whether the page is still open on this board under the same account state. */
	stillCurrent(): boolean {
		return this.#open && resetGeneration() === this.#generation;
	}

	close(): void {
		this.#open = false;
	}

	// ---- loading ----

	async load(): Promise<void> {
		// The page's work counts from here, not from when it was built: the page it replaces
		// is torn down in between and releases its records then (leaving a story editor empties
		// the stores), which must not read as an account change that drops this board's reads.
		this.#generation = resetGeneration();
		this.selection = [];
		this.contextMenu = null;
		this.sidePanel = null;
		this.picker = null;
		const seen = boardDocStore.get(this.boardId)?.content;
		try {
			const fresh = await loadBoard(this.boardId);
			if (!this.stillCurrent()) return;
			if (boardDocStore.get(this.boardId)?.content === seen) boardDocStore.storeBoard(fresh);
			await this.loadMedia();
			if (referencedBoardIds(this.content).length > 0) void this.loadBoardList(false);
		} catch (error) {
			if (!this.stillCurrent()) return;
			console.error('board load failed', error);
			this.loadError = 'Could not load the board.';
			this.mediaSettled = true;
		}
	}

	async loadMedia(): Promise<void> {
		const records = await remoteDataLayer.media.forObject(this.boardId, 'board');
		if (!this.stillCurrent()) return;
		for (const record of records) recordStores.media[record.id] = record;
		this.mediaSettled = true;
	}

	async loadBoardList(force: boolean): Promise<void> {
		if (!force && (this.#listLoad === 'running' || this.#listLoad === 'done')) return;
		this.#listLoad = 'running';
		try {
			const boards = await boardPageClient.boards();
			if (!this.stillCurrent()) return;
			for (const board of boards)
				if (board.id !== this.boardId && !boardDocStore.hasPendingBoardChange(board.id)) boardDocStore.storeBoard(board);
			this.#listLoad = 'done';
		} catch (error) {
			console.error('board list load failed', error);
			this.#listLoad = 'failed';
		}
	}

	/** Another client's action on this board: adds may bring media and boards not read yet. */
	onRemoteAction(action: ActionRecord): void {
		if (action.senderId === sessionSenderId) return;
		if (action.name !== 'board.add-items' && action.name !== 'board.add-unsorted') return;
		void this.loadMedia().catch((error) => console.error('board media load failed', error));
		if (referencedBoardIds(this.content).length > 0) void this.loadBoardList(true);
	}

	/** A change to another board: re-read this one unless local work is pending ("retry" = false). */
	async refreshFromOtherBoard(isCurrent: () => boolean): Promise<boolean> {
		if (this.pendingEdits) return false;
		const fresh = await loadBoard(this.boardId);
		if (!this.stillCurrent() || !isCurrent()) return true;
		if (this.pendingEdits) return false;
		boardDocStore.storeBoard(fresh);
		await this.loadBoardList(true);
		return true;
	}

	// ---- writing ----

	/**
	 * Queues a change of the open board and sends it through the action engine when its
	 * turn comes. The payload may be computed from the stored document at that moment
	 * (such a function declares its return type: a generic call does not hold an
	 * inferred return to the payload's exact fields).
	 * Returns the applied record, or null after showing "Could not save the board change.".
	 */
	async applyBoardAction<N extends BoardActionName>(
		name: N,
		payload: BoardActionPayload<N> | ((current: BoardContent) => BoardActionPayload<N> | null),
		project: (content: BoardContent) => BoardContent
	): Promise<ActionRecord | null> {
		const boardId = this.boardId;
		const projection: BoardProjection = { key: boardId, apply: project };
		// Until the engine has it (it then names and keeps it), the change is held as unsaved.
		let handOver!: () => void;
		holdUntilHandedOver(new Promise<void>((resolve) => (handOver = resolve)), boardChangeNotSent);
		try {
			return await boardDocStore.enqueueBoardChange([projection], async () => {
				if (!boardDocStore.get(boardId) || !this.stillCurrent()) throw new Error(boardNotLoaded);
				// Worked out and stored once the projection is painted: on a large board that
				// takes a frame of its own. A page left meanwhile still sends what was done on it.
				await afterNextPaint();
				const stored = boardDocStore.get(boardId);
				if (!stored) throw new Error(boardNotLoaded);
				const body = typeof payload === 'function' ? payload(stored.content) : payload;
				if (body === null) throw new Error(boardSaveFailed);
				const pushed = pushAction(boardActionRecord(name, stored.uid, boardId, body));
				handOver();
				const applied = await pushed;
				if (!applied) throw new Error(boardSaveFailed);
				return applied;
			});
		} catch (error) {
			console.error('board change failed', error);
			toasts.push({ type: 'error', message: boardSaveFailed });
			return null;
		} finally {
			handOver();
		}
	}

	/** Sends an action to a board other than the open one and stores what it answers. */
	async postBoardAction<N extends BoardActionName>(boardId: string, name: N, payload: BoardActionPayload<N>): Promise<void> {
		const reply = await apiRequest<{ data?: { contentJson?: { content?: unknown }; version?: number } }>('/action', {
			method: 'POST',
			body: JSON.stringify({
				id: newNodeId(),
				name,
				objectId: boardId,
				objectType: 'board',
				payload: { ...payload, boardId },
				senderId: sessionSenderId
			})
		});
		const content = reply?.data?.contentJson?.content;
		const stored = boardDocStore.get(boardId);
		if (stored && content !== undefined) {
			boardDocStore.storeBoard({ ...stored, content: parseBoardContent(content), version: Number(reply?.data?.version ?? stored.version) }, true);
		}
	}

	/** `postBoardAction` in the board queue, with a projection on that board. */
	queuePostBoardAction<N extends BoardActionName>(
		boardId: string,
		name: N,
		payload: BoardActionPayload<N>,
		project?: (content: BoardContent) => BoardContent
	): Promise<void> {
		return boardDocStore.enqueueBoardChange(project ? [{ key: boardId, apply: project }] : [], () => this.postBoardAction(boardId, name, payload));
	}

	// ---- canvas callbacks ----

	move(positions: NodePosition[]): void {
		void this.applyBoardAction('board.move-items', { positions }, (content) => moveNodes(content, positions));
	}

	setContent(next: BoardContent): void {
		const before = normalizeBoardContent(boardDocStore.get(this.boardId)?.content ?? next);
		const rebase = rebaseBoardChange(before, normalizeBoardContent(next));
		void this.applyBoardAction(
			'board.set-content',
			(current): BoardActionPayload<'board.set-content'> | null => {
				const content = rebase(current);
				// A rebase that could not keep the change is not sent: it would undo another client's edit.
				return rebase.dropped ? null : { content };
			},
			(current) => rebase(current)
		);
	}

	async remove(ids: string[]): Promise<void> {
		const applied = await this.applyBoardAction('board.remove-items', { ids }, (content) => removeBoardNodes(content, ids));
		if (!applied) return;
		const archived = archivedBoardIdsOf(applied);
		if (archived.length === 0) return;
		const label = trashLabel(archived.map((id) => boardDocStore.get(id)?.name ?? null));
		toasts.push({
			type: 'info',
			message: trashToastText(label, Date.now()),
			delay: 8000,
			action: { label: 'Undo', callback: () => void this.undoTrash(applied.id, archived, label) }
		});
		if (this.sidePanel?.kind === 'trash') this.sidePanelReload += 1;
	}

	async undoTrash(actionId: string, archived: string[], label: string): Promise<void> {
		if (!this.pendingEdits && (await undoLastAction('board', this.boardId, actionId))) {
			toasts.push({ type: 'success', message: `Restored ${label}.` });
		} else {
			try {
				for (const id of archived) await boardPageClient.setArchived(id, false);
				toasts.push({ type: 'success', message: `Restored ${label} to Selects' Unsorted.` });
			} catch (error) {
				console.error('trash undo failed', error);
				toasts.push({ type: 'error', message: 'Could not restore from Trash. Open Trash to try again.' });
			}
		}
		if (this.sidePanel?.kind === 'trash') this.sidePanelReload += 1;
	}

	async quickCollect(ids: string[]): Promise<void> {
		try {
			const target = await boardPageClient.quickCollection();
			boardDocStore.storeBoard(target);
			if (target.id !== this.boardId) {
				const items = this.nodeInputs(ids);
				await this.queuePostBoardAction(target.id, 'board.add-items', { items }, (content) => addPlacedNodes(content, items));
			}
			toasts.push({ type: 'info', message: `Added ${ids.length} item(s) to your Quick Collection.` });
		} catch (error) {
			console.error('quick collection failed', error);
			toasts.push({ type: 'error', message: 'Could not add to Quick Collection.' });
		}
	}

	/** Node inputs of placed items, for adds elsewhere: media as media, texts with text, board nodes with their board. */
	nodeInputs(ids: readonly string[]): BoardNodeInput[] {
		return transferPlan(this.content, ids, '').entries;
	}

	async addNode(kind: 'headline' | 'note' | 'board' | 'media', x: number, y: number, chooseFiles?: () => void): Promise<void> {
		if (kind === 'media') {
			if (this.isPlanning) chooseFiles?.();
			return;
		}
		if (kind !== 'board') {
			const node: BoardNodeInput = { id: newNodeId(), kind, text: '', x, y };
			await this.applyBoardAction('board.add-items', { items: [node] }, (content) => addPlacedNodes(content, [node]));
			return;
		}
		try {
			const created = await boardPageClient.createBoard({ name: 'Untitled board', placed: !this.isMain });
			if (!this.stillCurrent()) return;
			boardDocStore.storeBoard(created);
			if (this.isMain) {
				await this.applyBoardAction('board.place-unsorted', { id: created.id, x, y }, (content) =>
					placeUnsortedNode(addUnsortedNodes(content, [{ id: created.id, kind: 'board', boardId: created.id }]), created.id, x, y)
				);
			} else {
				const node: BoardNodeInput = { id: created.id, kind: 'board', boardId: created.id, x, y };
				await this.applyBoardAction('board.add-items', { items: [node] }, (content) => addPlacedNodes(content, [node]));
			}
		} catch (error) {
			console.error('board create failed', error);
			toasts.push({ type: 'error', message: 'Could not create the board.' });
		}
	}

	async copyItems(positions: NodePosition[], setSelection: (ids: string[]) => void): Promise<void> {
		const nodes: BoardNodeInput[] = [];
		for (const position of positions) {
			const node = this.content.items[position.id];
			if (node?.kind !== 'headline' && node?.kind !== 'note') continue;
			nodes.push({ id: newNodeId(), kind: node.kind, text: node.text, x: position.x, y: position.y });
		}
		if (nodes.length === 0) return;
		const ids = nodes.map((node) => node.id);
		this.selection = ids;
		setSelection(ids);
		await this.applyBoardAction('board.add-items', { items: nodes }, (content) => addPlacedNodes(content, nodes));
	}

	setNodeText(id: string, text: string): void {
		void this.applyBoardAction('board.set-node-text', { id, text }, (content) => setNodeText(content, id, text));
	}

	moveToUnsorted(ids: string[], slot: { beforeId: string | null; index: number } | null): void {
		const anchor = slot ? unsortedDropAnchor(this.content.unsorted ?? [], slot.index) : null;
		void this.applyBoardAction(
			'board.move-to-unsorted',
			(current): BoardActionPayload<'board.move-to-unsorted'> => ({ ids, index: anchor ? resolveUnsortedAnchor(current.unsorted ?? [], anchor) : (current.unsorted ?? []).length }),
			(current) => moveNodesToUnsorted(current, ids, anchor ? resolveUnsortedAnchor(current.unsorted ?? [], anchor) : undefined)
		);
	}

	reorderUnsorted(id: string, index: number): void {
		void this.applyBoardAction('board.reorder-unsorted', { id, toIndex: index }, (content) => reorderUnsortedNode(content, id, index));
	}

	placeUnsorted(id: string, x: number, y: number): void {
		void this.applyBoardAction('board.place-unsorted', { id, x, y }, (content) => placeUnsortedNode(content, id, x, y));
	}

	/**
	 * Moves items to another board: added to the target's Unsorted first, detached from
	 * this board second, so a failure never loses them (adding skips ids already there).
	 */
	async transfer(targetId: string, ids: string[], failureText: string, successText: (name: string) => string): Promise<void> {
		const plan = transferPlan(this.content, ids, targetId);
		if (plan.entries.length === 0) return;
		let added = false;
		try {
			await this.queuePostBoardAction(targetId, 'board.add-unsorted', { items: plan.entries }, (content) => addUnsortedNodes(content, plan.entries));
			added = true;
		} catch (error) {
			console.error('board transfer failed', error);
			toasts.push({ type: 'error', message: failureText });
			return;
		}
		this.selection = this.selection.filter((id) => !plan.detachIds.includes(id));
		const detached = await this.applyBoardActionQuiet('board.detach-items', { ids: plan.detachIds }, (content) => removeBoardNodes(content, plan.detachIds));
		if (added && !detached) {
			toasts.push({ type: 'error', message: transferHalfDoneText, delay: 0 });
			return;
		}
		toasts.push({ type: 'success', message: successText(boardNameInSentence(boardDocStore.get(targetId)?.name)) });
	}

	/** `applyBoardAction` without its own failure toast (the caller explains). */
	async applyBoardActionQuiet<N extends BoardActionName>(
		name: N,
		payload: BoardActionPayload<N>,
		project: (content: BoardContent) => BoardContent
	): Promise<boolean> {
		const boardId = this.boardId;
		try {
			await boardDocStore.enqueueBoardChange([{ key: boardId, apply: project }], async () => {
				const stored = boardDocStore.get(boardId);
				if (!stored || !this.stillCurrent()) throw new Error(boardNotLoaded);
				const applied = await pushAction(boardActionRecord(name, stored.uid, boardId, payload));
				if (!applied) throw new Error(boardSaveFailed);
			});
			return true;
		} catch (error) {
			console.error('board change failed', error);
			return false;
		}
	}

	dropToBoard(targetId: string, ids: string[]): Promise<void> {
		return this.transfer(targetId, ids, 'Could not move the selection to that board.', (name) => `Moved ${ids.length} item(s) to ${name}.`);
	}

	// ---- add to a board ----

	async openPicker(items: string[], point: Point, windowSize: { width: number; height: number }): Promise<void> {
		const entries = this.nodeInputs(items);
		const described = entries.map((entry) =>
			entry.kind === 'board'
				? { kind: 'board' as const, name: boardDocStore.get(entry.boardId ?? '')?.name }
				: { kind: 'media' as const, name: String(recordStores.media[entry.id]?.filename ?? '') }
		);
		const picker: PickerState = {
			items,
			label: addedItemsLabel(described),
			left: Math.max(0, Math.min(point.x, windowSize.width - 280)),
			top: Math.max(0, Math.min(point.y, windowSize.height - 340)),
			boards: [],
			loading: true,
			excluded: new Set()
		};
		this.picker = picker;
		try {
			const boards = await boardPageClient.boards({ type: 'planning' });
			for (const board of boards) boardDocStore.storeBoard(board);
			const moved = entries.filter((entry) => entry.kind === 'board').map((entry) => entry.boardId ?? '');
			const reached = new Set<string>();
			for (const id of moved)
				for (const found of await reachableBoards(id, (boardId) => boardDocStore.get(boardId)?.content ?? null)) reached.add(found);
			if (this.picker !== picker) return;
			this.picker = { ...picker, boards: pickerCandidates(boards, this.boardId, moved, reached), loading: false };
		} catch (error) {
			console.error('board list load failed', error);
			if (this.picker === picker) this.picker = null;
			toasts.push({ type: 'error', message: 'Could not load your boards.' });
		}
	}

	async addToBoard(target: { id: string; name?: string } | { create: string }): Promise<void> {
		const picker = this.picker;
		if (!picker || this.addingToBoard) return;
		this.addingToBoard = true;
		try {
			let board: BoardRecord | undefined;
			if ('create' in target) {
				try {
					board = await boardPageClient.createBoard({ name: target.create });
					boardDocStore.storeBoard(board);
				} catch (error) {
					console.error('board create failed', error);
					toasts.push({ type: 'error', message: 'Could not create the board.' });
					return;
				}
			}
			const id = board?.id ?? (target as { id: string }).id;
			const name = board?.name ?? boardDocStore.get(id)?.name ?? (target as { name?: string }).name;
			const items = this.nodeInputs(picker.items);
			try {
				await this.queuePostBoardAction(id, 'board.add-items', { items }, (content) => addPlacedNodes(content, items));
				toasts.push({ type: 'success', message: `Added ${picker.label} to ${boardNameInSentence(name)}.` });
				this.picker = null;
			} catch (error) {
				console.error('add to board failed', error);
				toasts.push({ type: 'error', message: 'Could not add to the board.' });
			}
		} finally {
			this.addingToBoard = false;
		}
	}

	// ---- uploads and paste ----

	async uploadFiles(files: File[], positions: Point[]): Promise<void> {
		if (!this.isPlanning) {
			toasts.push({ type: 'info', message: 'Add images to a planning board.' });
			return;
		}
		// Files without positions (chosen in the file dialog once the board has items) take the
		// free grid cells: an upload without the completion would never show on the board.
		const free = freeGridPositions(this.content);
		const placed = positions.length > 0 ? positions : files.map(() => free.next().value as Point);
		const { handle } = await uploadSelectedFiles(files, {
			objectId: this.boardId,
			objectType: 'board',
			intent: { event: 'board.add-media', itemData: placed.map((point) => ({ x: point.x, y: point.y })) }
		});
		await handle?.done;
		removeFastPassDrafts();
	}

	async pasteMediaIds(ids: string[], positionsFor: (count: number) => Point[]): Promise<void> {
		if (!this.isPlanning) {
			toasts.push({ type: 'info', message: 'Open a planning board to paste media.' });
			return;
		}
		const onBoard = new Set(boardMediaIds(this.content));
		const fresh = [...new Set(ids)].filter((id) => !onBoard.has(id));
		if (fresh.length === 0) {
			toasts.push({ type: 'info', message: 'Already on this board.' });
			return;
		}
		const unknown = fresh.filter((id) => !recordStores.media[id]);
		if (unknown.length > 0) {
			const found = await remoteDataLayer.media.multipleDocs(unknown).catch(() => [] as ServiceRecord[]);
			if (!this.stillCurrent()) return;
			for (const record of found as ServiceRecord[]) recordStores.media[record.id] = record;
		}
		const known = fresh.filter((id) => recordStores.media[id]);
		if (known.length === 0) {
			toasts.push({ type: 'info', message: 'Nothing copied can be pasted onto this board.' });
			return;
		}
		const positions = positionsFor(known.length);
		const items: BoardNodeInput[] = known.map((id, index) => ({ id, kind: 'media', x: positions[index]?.x, y: positions[index]?.y }));
		const applied = await this.applyBoardAction('board.add-items', { items }, (content) => addPlacedNodes(content, items));
		if (applied) toasts.push({ type: 'success', message: `Pasted ${known.length} item(s).` });
	}

	// ---- creating a story ----

	async createFromBoard(fromWholeBoard = false): Promise<void> {
		if (this.creating) return;
		if (fromWholeBoard) this.selection = [];
		const fromSelection = this.selectedIds.length > 0;
		const photoCount = fromSelection ? this.selectedMediaIds.length : this.mediaCount;
		try {
			if (this.spaceId) {
				const space = await boardPageClient.stack(this.spaceId).catch(() => null);
				if (!this.stillCurrent()) return;
				if (space) {
					const refusal = feedRefusal(spaceLayoutOf(space), photoCount, fromSelection);
					if (refusal) {
						toasts.push({ type: 'error', message: refusal });
						return;
					}
					return this.chooseSpace(this.spaceEntry(space, photoCount, fromSelection));
				}
			}
			let spaces: ServiceRecord[];
			try {
				spaces = await remoteDataLayer.stack.list({ type: 'space' });
			} catch (error) {
				console.error('space list failed', error);
				toasts.push({ type: 'error', message: 'Could not load your spaces.' });
				return;
			}
			if (!this.stillCurrent()) return;
			if (spaces.length === 0) {
				const made = await boardPageClient.createSpace('Untitled');
				return this.runCreate(made, 'story', storyLayoutOf(made));
			}
			const entries = spaces.map((space) => this.spaceEntry(space, photoCount, fromSelection));
			const usable = entries.filter((entry) => entry.refusal === null);
			if (usable.length === 1) {
				// The one space the photos fit: a zine space still asks for the format.
				this.createDialog = usable[0].layout === 'zine' ? { spaces: entries, formatFor: null, creatingId: null } : null;
				return this.chooseSpace(usable[0]);
			}
			this.createDialog = { spaces: entries, formatFor: null, creatingId: null };
		} catch (error) {
			console.error('create from board failed', error);
			toasts.push({ type: 'error', message: failureText(error, 'Could not create the story from this board.') });
		}
	}

	spaceEntry(space: ServiceRecord, photoCount: number, fromSelection: boolean): CreateSpace {
		const layout = spaceLayoutOf(space);
		return { id: space.id, record: space, layout, refusal: feedRefusal(layout, photoCount, fromSelection) };
	}

	/** A space chosen (in the dialog or by the route): a zine space asks for the format first. */
	chooseSpace(entry: CreateSpace): Promise<void> | void {
		if (entry.refusal) return;
		if (entry.layout === 'zine') {
			this.createDialog = { spaces: this.createDialog?.spaces ?? [entry], formatFor: entry, creatingId: null };
			return;
		}
		// A print space holds print zines: its board becomes a zine with the photos in its library.
		const layout = storyLayoutOf(entry.record);
		return this.runCreate(entry.record, layout === 'print-zine' ? 'print-zine' : 'story', layout);
	}

	async runCreate(space: ServiceRecord, kind: 'story' | 'print-zine', layout: string): Promise<void> {
		if (this.creating) return;
		const settled = await waitForActionsToSettle();
		// A queued change or a running drag would leave the story without the last edit.
		if (!settled || boardDocStore.hasPendingBoardChange(this.boardId) || this.dragging || dragRunning()) {
			toasts.push({ type: 'error', message: 'Wait for the board to finish saving before creating a story.' });
			return;
		}
		if (!this.stillCurrent()) return;
		this.creating = true;
		this.creatingStep = 0;
		if (this.createDialog) this.createDialog = { ...this.createDialog, creatingId: space.id };
		const board = this.board;
		const title = board?.name?.trim() || 'Untitled';
		const selection = this.selectedIds;
		try {
			const request =
				kind === 'story'
					? boardPageClient.storyFromBoard({
							spaceId: space.id,
							boardId: this.boardId,
							title,
							layout,
							...(selection.length > 0 ? { itemIds: selection } : {})
						})
					: boardPageClient.printZineFromBoard({
							spaceId: space.id,
							boardId: this.boardId,
							title,
							mediaIds: printZineMediaIds(this.content, selection, recordStores.media, Date.now())
						});
			const [stack] = await Promise.all([request, this.playOverlay()]);
			if (!this.stillCurrent()) return;
			this.createDialog = null;
			const path = storyPathWithSidebar(stack as { path?: unknown });
			if (!path) throw new Error('The story was made, but its address could not be opened.');
			if (this.#callbacks.onstorycreated) this.#callbacks.onstorycreated(stack, path);
			else this.#callbacks.navigate(path);
		} catch (error) {
			console.error('create from board failed', error);
			toasts.push({ type: 'error', message: failureText(error, 'Could not create the story from this board.') });
			if (this.createDialog) this.createDialog = { ...this.createDialog, creatingId: null };
		} finally {
			this.creating = false;
		}
	}

	/** Steps through the overlay's four lines; never longer than ten seconds. */
	async playOverlay(): Promise<void> {
		const started = Date.now();
		for (let step = 1; step < creatingSteps.length && Date.now() - started < overlayMaxMs; step++) {
			await sleep(overlayStepMs);
			this.creatingStep = step;
		}
		await sleep(Math.min(overlayStepMs, Math.max(0, overlayMaxMs - (Date.now() - started))));
	}

	// ---- other flows ----

	exportTargets(fromSelection: boolean): string[] {
		const ids = fromSelection ? this.selectedMediaIds : boardMediaIds(this.content);
		const now = Date.now();
		return ids.filter((id) => {
			const record = recordStores.media[id];
			return record?.isReady === true && String(record.type ?? 'image') === 'image' && !(typeof record.expiresAt === 'number' && record.expiresAt <= now);
		});
	}

	openExport(): void {
		const fromSelection = this.selectedIds.length > 0;
		this.exportRequest = { mediaIds: this.exportTargets(fromSelection), fromSelection };
	}

	async removeBoard(): Promise<void> {
		if (this.removingBoard) return;
		this.removingBoard = true;
		try {
			const main = await boardPageClient.mainBoard();
			boardDocStore.storeBoard(main);
			const content = parseBoardContent(main.content);
			const ids = Object.values(content.items)
				.filter((node) => node.kind === 'board' && node.boardId === this.boardId)
				.map((node) => node.id)
				.concat((content.unsorted ?? []).filter((entry) => entry.kind === 'board' && entry.boardId === this.boardId).map((entry) => entry.id));
			if (ids.length > 0) await this.queuePostBoardAction(main.id, 'board.remove-items', { ids });
			const after = await boardPageClient.board(this.boardId).catch(() => null);
			if (!after || after.archivedAt == null) await boardPageClient.setArchived(this.boardId, true);
			this.#callbacks.navigate('/selects');
			boardDocStore.boards.delete(this.boardId);
		} catch (error) {
			console.error('board remove failed', error);
			toasts.push({ type: 'error', message: 'Could not remove the board.' });
		} finally {
			this.removingBoard = false;
		}
	}

	async renameBoardNode(boardId: string, name: string): Promise<void> {
		const old = boardDocStore.get(boardId);
		if (!old || name.trim() === '' || name === old.name) return;
		boardDocStore.storeBoard({ ...old, name }, true);
		try {
			boardDocStore.storeBoard(await boardPageClient.rename(boardId, name), true);
		} catch (error) {
			console.error('board rename failed', error);
			if (boardDocStore.get(boardId)?.name === name) boardDocStore.storeBoard(old, true);
			toasts.push({ type: 'error', message: 'Could not rename the board.' });
		}
	}

	/**
	 * Takes exactly the sample photos off the board, wherever they sit: a sample that
	 * anchors a group leaves the user's own photos of that group in place, and samples
	 * inside a group go too.
	 */
	removeSamples(): void {
		const samples = this.media.filter((record) => isSampleMedia(record as { sourceKey?: unknown })).map((record) => record.id);
		if (samples.length === 0) return;
		// Worked out from the document as it stands when the change goes, not rebased from a
		// snapshot: a rebase keeps Unsorted as it is, and samples sit there too.
		const withoutSamples = (content: BoardContent) => removeMediaOnly(content, samples);
		void this.applyBoardAction('board.set-content', (current) => ({ content: withoutSamples(current) }), withoutSamples);
	}

	/** Whether removing these items would send planning boards to the trash. */
	removalTrashes(ids: string[]): boolean {
		const board = this.board;
		if (!board) return false;
		return boardsOrphanedByRemoval(ids, board, [...boardDocStore.boards.values()]).length > 0;
	}

	setPublishedMode(mode: PublishedMode): void {
		this.publishedMode = mode;
		writeStorage(publishedModePrefix + this.boardId, mode);
	}

	openBoard(boardId: string, via: string[] = []): void {
		this.#callbacks.navigate(boardPath(boardId, via, this.spaceId));
	}

	openStory(story: { id: string; path: string }): void {
		const path = appPath(story.path);
		if (!path) return;
		if (this.#callbacks.onopenstory) this.#callbacks.onopenstory(story, path);
		else this.#callbacks.navigate(path);
	}
}

/** The engine's record of a board action on `boardId`, its payload completed with the board. */
function boardActionRecord<N extends BoardActionName>(name: N, uid: string, boardId: string, payload: BoardActionPayload<N>): PushActionRecord {
	return { name, uid, objectType: 'board', objectId: boardId, payload: { ...payload, boardId } };
}

function storyLayoutOf(space: ServiceRecord): string {
	return storyLayoutFor(spaceLayoutOf(space));
}

/** The canvas marks the page while one of its drags runs. */
function dragRunning(): boolean {
	return typeof document !== 'undefined' && document.body.classList.contains('board-is-dragging');
}

function readStorage(key: string): string | null {
	try {
		return localStorage.getItem(key);
	} catch {
		return null;
	}
}

function writeStorage(key: string, value: string): void {
	try {
		localStorage.setItem(key, value);
	} catch {
		// Storage may be full or disabled; the mode then lasts for this page only.
	}
}
