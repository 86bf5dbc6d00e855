// The annotation part of the local import store: the tagging run's queue, the bulk draft,
// the approval undo stack, the context messages per source, the display switches, the
// service's caption styles and tag counts, and every edit of an item's caption, tags,
// rating, label and credit. Items themselves stay in the store; this object changes them
// only through the store's `updateItems`. No native or service calls here (see
// `annotation-actions.ts`). Page thread only.

import {
	addTag,
	annotated,
	normaliseTag,
	removeTag,
	replaceCaptionRange,
	sameTag,
	setRating,
	toggleLabel,
	toggleTag,
	updateCaption
} from './annotation-edits';
import { annotationMediaId, commonTags, mergeAnnotation, type Annotation, type CommonTag } from './annotation-core';
import type { CaptionStyle } from './annotation-requests';
import { itemIdentityKey } from './import-merge';
import type { LocalImportItem } from './types';

export interface DuduzaQueue {
	isRunning: boolean;
	completedBatchCount: number;
	currentBatchIndex: number;
	totalBatchCount: number;
	currentBatchItemCount: number;
	totalItemCount: number;
	failedBatchCount: number;
	lastError: string | null;
}

export interface BulkDraft {
	tag: string;
	credit: string;
	headline: string;
	copyrightNotice: string;
}

export interface UndoEntry {
	item: LocalImportItem;
	createdAt: number;
}

export interface ContextMessage {
	id: string;
	role: 'user';
	content: string;
	createdAt: number;
}

export const undoLimit = 50;

const idleQueue = (): DuduzaQueue => ({
	isRunning: false,
	completedBatchCount: 0,
	currentBatchIndex: 0,
	totalBatchCount: 0,
	currentBatchItemCount: 0,
	totalItemCount: 0,
	failedBatchCount: 0,
	lastError: null
});
/** The caption and keywords of an item's `iptc`, those it has: the text read from (or last written into) its file. */
function fileText(iptc: LocalImportItem['iptc']): Pick<NonNullable<LocalImportItem['iptc']>, 'caption' | 'keywords'> {
	return { ...(iptc?.caption !== undefined ? { caption: iptc.caption } : {}), ...(iptc?.keywords !== undefined ? { keywords: iptc.keywords } : {}) };
}

const emptyDraft = (): BulkDraft => ({ tag: '', credit: '', headline: '', copyrightNotice: '' });

/** What the annotation state needs of the store that holds the items. */
export interface AnnotationHost {
	readonly items: LocalImportItem[];
	readonly activeSourceId: string | null;
	readonly visibleAnnotatableItems: LocalImportItem[];
	itemByLocalId(id: string): LocalImportItem | undefined;
	updateItems(ids: readonly string[], change: (item: LocalImportItem) => LocalImportItem): void;
}

export class AnnotationState {
	queue = $state<DuduzaQueue>(idleQueue());
	bulkDraft = $state<BulkDraft>(emptyDraft());
	undoStack = $state.raw<UndoEntry[]>([]);
	contextBySource = $state.raw<Record<string, ContextMessage[]>>({});
	showCaptions = $state(true);
	showTags = $state(true);
	/** The approval being written, if any (one at a time). */
	approvingId = $state<string | null>(null);
	exifLanguage = $state('en');
	styles = $state.raw<CaptionStyle[]>([]);
	captionStyle = $state('simple');
	accountTagCounts = $state.raw<Record<string, number>>({});

	#host: AnnotationHost;
	#now: () => number;
	#approvalDone: Promise<void> = Promise.resolve();

	readonly contextMessages: ContextMessage[];
	readonly commonTags: CommonTag[];

	constructor(host: AnnotationHost, now: () => number = Date.now) {
		this.#host = host;
		this.#now = now;
		this.contextMessages = $derived(this.contextBySource[this.#sourceKey()] ?? []);
		this.commonTags = $derived(
			commonTags(
				host.items.filter((item) => item.status !== 'unsupported' && item.status !== 'failed'),
				this.accountTagCounts
			)
		);
	}

	#sourceKey(): string {
		return this.#host.activeSourceId ?? '';
	}

	#edit(item: Pick<LocalImportItem, 'localId'>, change: (item: LocalImportItem) => LocalImportItem): void {
		this.#host.updateItems([item.localId], change);
	}

	// ---- edits -------------------------------------------------------------------

	updateAnnotated(item: Pick<LocalImportItem, 'localId'>, fields: Partial<LocalImportItem>): void {
		this.#edit(item, (current) => annotated(current, fields));
	}
	updateCaption(item: Pick<LocalImportItem, 'localId'>, text: string): void {
		this.#edit(item, (current) => updateCaption(current, text));
	}
	replaceCaptionRange(item: Pick<LocalImportItem, 'localId'>, range: { start: number; end: number; replacement: string }): void {
		this.#edit(item, (current) => replaceCaptionRange(current, range));
	}
	addTag(item: Pick<LocalImportItem, 'localId'>, text: string): void {
		this.#edit(item, (current) => addTag(current, text));
	}
	removeTag(item: Pick<LocalImportItem, 'localId'>, index: number): void {
		this.#edit(item, (current) => removeTag(current, index));
	}
	toggleTag(item: Pick<LocalImportItem, 'localId'>, tag: string): void {
		this.#edit(item, (current) => toggleTag(current, tag));
	}
	setRating(item: Pick<LocalImportItem, 'localId'>, rating: number): void {
		this.#edit(item, (current) => setRating(current, rating));
	}
	toggleLabel(item: Pick<LocalImportItem, 'localId'>, colour: 'red' | 'green'): void {
		this.#edit(item, (current) => toggleLabel(current, colour));
	}
	setIptc(item: Pick<LocalImportItem, 'localId'>, field: 'credit' | 'headline' | 'copyrightNotice', value: string): void {
		this.#edit(item, (current) => annotated(current, { iptc: { ...current.iptc, [field]: value } }));
	}

	/** Sets the status alone (reopen, a failed undo), clearing the error. */
	updateItemStatus(item: Pick<LocalImportItem, 'localId'>, status: LocalImportItem['annotationStatus']): void {
		this.#edit(item, (current) => ({ ...current, annotationStatus: status, error: null }));
	}

	// ---- approval ----------------------------------------------------------------

	/** Pushes a copy of the item on the undo stack (last 50 kept) and marks it "writing". */
	beginApproval(item: Pick<LocalImportItem, 'localId'>): LocalImportItem | null {
		const current = this.#host.itemByLocalId(item.localId);
		if (!current || current.annotationStatus === 'writing' || current.annotationStatus === 'confirmed' || current.annotationStatus === 'tagging') return null;
		this.undoStack = [...this.undoStack, { item: { ...current, tags: [...current.tags] }, createdAt: this.#now() }].slice(-undoLimit);
		this.#edit(current, (entry) => ({ ...entry, annotationStatus: 'writing', error: null }));
		let settle!: () => void;
		this.#approvalDone = new Promise((resolve) => (settle = resolve));
		this.approvingId = current.localId;
		this.#settleApproval = settle;
		return this.#host.itemByLocalId(item.localId) ?? null;
	}

	#settleApproval: () => void = () => undefined;

	/**
	 * The approval of `written` (the item as its metadata was written) is done: the item is
	 * confirmed, and the caption and keywords it wrote are now the file's own.
	 */
	completeApproval(written: Pick<LocalImportItem, 'localId' | 'caption' | 'tags'>): void {
		const caption = written.caption.trim();
		const fileText = { ...(caption ? { caption } : {}), ...(written.tags.length > 0 ? { keywords: [...written.tags] } : {}) };
		this.#edit(written, (current) => ({ ...current, iptc: { ...current.iptc, ...fileText }, annotationStatus: 'confirmed', isDirty: false, error: null }));
		this.#endApproval();
	}

	failApproval(item: Pick<LocalImportItem, 'localId'>, error?: string | null): void {
		const top = this.undoStack.at(-1);
		if (top && top.item.localId === item.localId) this.undoStack = this.undoStack.slice(0, -1);
		this.#edit(item, (current) => ({ ...current, annotationStatus: 'failed', error: error || 'Could not write metadata.' }));
		this.#endApproval();
	}

	#endApproval(): void {
		this.approvingId = null;
		this.#settleApproval();
		this.#settleApproval = () => undefined;
	}

	/** Resolves once no approval is writing (rescans and forgets wait for it). */
	approvalSettled(): Promise<void> {
		return this.#approvalDone;
	}

	/** Pops the last approval and puts its item back as it was, to review; null when empty. */
	undoLastApproval(): LocalImportItem | null {
		const entry = this.undoStack.at(-1);
		if (!entry) return null;
		this.undoStack = this.undoStack.slice(0, -1);
		const restored: LocalImportItem = { ...entry.item, tags: [...entry.item.tags], annotationStatus: 'unconfirmed', error: null };
		if (!this.#host.itemByLocalId(restored.localId)) return null;
		// The files keep what was written: the caption and keywords read from them stay.
		this.#edit(restored, (current) => ({
			...current,
			...restored,
			iptc: { ...restored.iptc, ...fileText(current.iptc) },
			previewUrl: current.previewUrl,
			status: current.status
		}));
		return this.#host.itemByLocalId(restored.localId) ?? null;
	}

	/** After a merge: undo entries follow their item to its successor (same identity key). */
	followItems(items: readonly LocalImportItem[]): void {
		if (this.undoStack.length === 0) return;
		const live = new Set(items.map((item) => item.localId));
		const byKey = new Map(items.map((item) => [itemIdentityKey(item), item]));
		const next: UndoEntry[] = [];
		for (const entry of this.undoStack) {
			if (live.has(entry.item.localId)) next.push(entry);
			else {
				const successor = byKey.get(itemIdentityKey(entry.item));
				if (successor) next.push({ ...entry, item: { ...entry.item, localId: successor.localId, sourceId: successor.sourceId } });
			}
		}
		this.undoStack = next;
	}

	// ---- bulk --------------------------------------------------------------------

	updateBulkDraft(key: keyof BulkDraft, text: string): void {
		this.bulkDraft = { ...this.bulkDraft, [key]: text };
	}

	/** The visible annotatable items not yet approved (the bulk tools' targets). */
	bulkTargets(): LocalImportItem[] {
		return this.#host.visibleAnnotatableItems.filter((item) => item.annotationStatus !== 'confirmed');
	}

	addTagToItems(items: readonly LocalImportItem[], text: string): void {
		const tag = normaliseTag(text);
		if (!tag) return;
		const ids = items.filter((item) => !item.tags.some((existing) => sameTag(existing, tag))).map((item) => item.localId);
		this.#host.updateItems(ids, (current) => addTag(current, tag));
		this.bulkDraft = { ...this.bulkDraft, tag: '' };
	}

	applyBulkMetadata(items: readonly LocalImportItem[]): void {
		const fields: Record<string, string> = {};
		for (const key of ['credit', 'headline', 'copyrightNotice'] as const) {
			const value = this.bulkDraft[key].trim();
			if (value) fields[key] = value;
		}
		if (Object.keys(fields).length === 0) return;
		this.#host.updateItems(
			items.map((item) => item.localId),
			(current) => annotated(current, { iptc: { ...current.iptc, ...fields } })
		);
	}

	// ---- context -----------------------------------------------------------------

	setContextMessages(messages: ContextMessage[]): void {
		this.contextBySource = { ...this.contextBySource, [this.#sourceKey()]: messages };
	}

	addContextMessage(text: string): void {
		const content = text.trim();
		if (!content) return;
		this.setContextMessages([...this.contextMessages, { id: crypto.randomUUID(), role: 'user', content, createdAt: this.#now() }]);
	}

	/** Replaces every message by one with the text (none when blank). */
	replaceContext(text: string): void {
		const content = text.trim();
		this.setContextMessages(content ? [{ id: crypto.randomUUID(), role: 'user', content, createdAt: this.#now() }] : []);
	}

	updateContextMessage(id: string, text: string): void {
		const content = text.trim();
		this.setContextMessages(
			content ? this.contextMessages.map((message) => (message.id === id ? { ...message, content } : message)) : this.contextMessages.filter((message) => message.id !== id)
		);
	}

	contextText(): string {
		return this.contextMessages.map((message) => message.content).join('\n\n');
	}

	// ---- the tagging run ---------------------------------------------------------

	startDuduzaQueue(totals: { totalBatchCount: number; totalItemCount: number }): void {
		this.queue = { ...idleQueue(), isRunning: true, ...totals };
	}

	startDuduzaBatch(index: number, items: readonly LocalImportItem[]): void {
		this.queue = { ...this.queue, currentBatchIndex: index, currentBatchItemCount: items.length };
		this.#host.updateItems(
			items.map((item) => item.localId),
			(current) => (current.annotationStatus === 'confirmed' || current.annotationStatus === 'writing' ? current : { ...current, annotationStatus: 'tagging', error: null })
		);
	}

	completeDuduzaBatch(): void {
		this.queue = { ...this.queue, completedBatchCount: this.queue.completedBatchCount + 1 };
	}

	failDuduzaBatch(items: readonly LocalImportItem[], error: string | null | undefined): void {
		const message = error || 'Could not annotate this batch.';
		this.#host.updateItems(
			items.map((item) => item.localId),
			(current) => (current.annotationStatus === 'tagging' ? { ...current, annotationStatus: 'failed', error: message } : current)
		);
		this.queue = { ...this.queue, failedBatchCount: this.queue.failedBatchCount + 1, lastError: message };
	}

	finishDuduzaQueue(): void {
		this.queue = { ...this.queue, isRunning: false };
		const tagging = this.#host.items.filter((item) => item.annotationStatus === 'tagging').map((item) => item.localId);
		this.#host.updateItems(tagging, (current) => ({ ...current, annotationStatus: 'unconfirmed' }));
	}

	mergeBatchAnnotations(annotations: readonly Annotation[]): void {
		const byMediaId = new Map(annotations.map((annotation) => [annotation.mediaId, annotation]));
		const ids = this.#host.items.filter((item) => byMediaId.has(annotationMediaId(item))).map((item) => item.localId);
		this.#host.updateItems(ids, (current) => mergeAnnotation(current, byMediaId.get(annotationMediaId(current))!));
	}

	reset(): void {
		this.queue = idleQueue();
		this.bulkDraft = emptyDraft();
		this.undoStack = [];
		this.contextBySource = {};
		this.showCaptions = true;
		this.showTags = true;
		this.exifLanguage = 'en';
		this.styles = [];
		this.captionStyle = 'simple';
		this.accountTagCounts = {};
		this.#endApproval();
	}
}
