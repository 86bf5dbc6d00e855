/**
 * The publish entry of the shell: pages and spaces publish at once, once the keys typed
 * right before the click are in and the edits saved ("Saving…"); a story waits until
 * its edits are saved ("Saving…"), then opens the publish layer (after the cover layer
 * when a zine story has no cover yet). Success refreshes the stack and ends in the live
 * view, the published notice or a toast. Service calls, layers and toasts come in as
 * dependencies; the flow never navigates. Page thread only.
 */
import type { Account, StackRecord } from '$lib/api/records';
import { needsCoverNudge, publishedText, showsPublishedNotice, stackWord, storyLiveUrl } from './shell-rules';

export type PublishLayerMode = 'schedule' | 'now';

export interface LayerRequest {
	kind: string;
	payload: unknown;
	title: string;
	onClose?: () => void;
}

export interface PublishFlowDeps {
	stack: () => StackRecord | null;
	parent: () => StackRecord | null;
	account: () => Account | null;
	now: () => number;
	waitForActionsToSettle: () => Promise<boolean>;
	/** Waits briefly for keys typed right before the click that a busy page receives after it, their save then on its way. */
	lateKeysIn: () => Promise<unknown>;
	openLayer: (layer: LayerRequest) => void;
	closeLayer: () => void;
	activeLayerKind: () => string | null;
	/** Whether a layer's panel is built; a missing cover panel skips the cover step. */
	layerAvailable: (kind: string) => boolean;
	closeSidePanel: () => Promise<void>;
	publishStack: (stackId: string, publishDate?: Date) => Promise<StackRecord>;
	readStack: (stackId: string) => Promise<StackRecord | null>;
	storeStack: (stack: StackRecord) => void;
	clearStackActions: (stackId: string) => void;
	refreshProgress: () => void;
	publishedStack: (stack: StackRecord) => void;
	toastSuccess: (message: string) => void;
	toastError: (message: string) => void;
	log: (message: string, error?: unknown) => void;
}

function errorText(error: unknown): string {
	return error instanceof Error && error.message ? error.message : '';
}

export class PublishFlow {
	waiting = $state(false);
	storyLiveUrl: string | null = $state(null);
	publishedNotice = $state(false);

	constructor(private readonly deps: PublishFlowDeps) {}

	/** The top bar's publish button. */
	async publish(): Promise<void> {
		const stack = this.deps.stack();
		if (!stack) return;
		if (stack.type !== 'story') {
			await this.publishDirectly();
			return;
		}
		if (this.waiting) return;
		const parent = this.deps.parent() ?? (stack.stackId ? await this.#readParent(stack.stackId) : null);
		if (needsCoverNudge(stack, parent) && this.deps.layerAvailable('cover')) {
			this.deps.openLayer({
				kind: 'cover',
				payload: { stackId: stack.id },
				title: 'Story cover',
				onClose: () => {
					const now = this.deps.stack();
					if (now && !needsCoverNudge(now, this.deps.parent())) void this.publishStep();
				}
			});
			return;
		}
		await this.publishStep();
	}

	/**
	 * The story's space decides whether a cover comes first. The editor loads it after the
	 * story, so a click that comes before it reads the space here instead of skipping the
	 * cover step; the button shows busy meanwhile. A space that cannot be read asks for no cover.
	 */
	async #readParent(spaceId: string): Promise<StackRecord | null> {
		this.waiting = true;
		try {
			const parent = await this.deps.readStack(spaceId);
			if (parent) this.deps.storeStack(parent);
			return parent;
		} catch (error) {
			this.deps.log('Could not read the story\'s space before publishing', error);
			return null;
		} finally {
			this.waiting = false;
		}
	}

	/** Waits for the edits, then opens the publish layer; ignored while waiting or while it is open. */
	async publishStep(): Promise<void> {
		if (this.waiting || this.deps.activeLayerKind() === 'publish') return;
		const stack = this.deps.stack();
		if (!stack) return;
		if (!(await this.#editsSaved())) return;
		await this.deps.closeSidePanel();
		const publishedAt = typeof stack.publishedAt === 'string' || typeof stack.publishedAt === 'number' ? new Date(stack.publishedAt).getTime() : NaN;
		const mode: PublishLayerMode = publishedAt > this.deps.now() ? 'schedule' : 'now';
		this.deps.openLayer({ kind: 'publish', payload: { mode }, title: 'Publish' });
	}

	/** The publish layer reports success. */
	async published(): Promise<void> {
		this.deps.closeLayer();
		const stack = this.deps.stack();
		if (!stack) return;
		let fresh: StackRecord = stack;
		try {
			const read = await this.deps.readStack(stack.id);
			if (read) {
				this.deps.storeStack(read);
				this.deps.clearStackActions(stack.id);
				this.deps.publishedStack(read);
				fresh = read;
			}
		} catch (error) {
			this.deps.log('could not refresh stack after publishing', error);
		}
		this.deps.refreshProgress();
		const live = storyLiveUrl(fresh, this.deps.now());
		if (live && this.deps.layerAvailable('story-live')) this.storyLiveUrl = live;
		else this.deps.toastSuccess(publishedText(fresh, this.deps.account(), this.deps.now()));
	}

	/**
	 * Waits ("Saving…") for the edits in flight, after `first`; false, said in a toast, when
	 * they could not be saved.
	 */
	async #editsSaved(first?: () => Promise<unknown>): Promise<boolean> {
		this.waiting = true;
		let settled: boolean;
		try {
			await first?.();
			settled = await this.deps.waitForActionsToSettle();
		} finally {
			this.waiting = false;
		}
		if (!settled) this.deps.toastError('Your latest changes could not be saved. Try again before publishing.');
		return settled;
	}

	/**
	 * Publishes a page or space (or a given date) without the dialog. What was typed into one of
	 * its fields right before the click is in the version published: the click may come first on
	 * a busy page, and the press itself, leaving a field, may start its save; both are awaited.
	 */
	async publishDirectly(publishDate?: Date): Promise<void> {
		if (this.waiting || !this.deps.stack()) return;
		if (!(await this.#editsSaved(() => this.deps.lateKeysIn()))) return;
		const stack = this.deps.stack();
		if (!stack) return;
		try {
			const stored = await this.deps.publishStack(stack.id, publishDate);
			const record = { ...stack, ...stored, publishedAt: stored.publishedAt ?? new Date(this.deps.now()).toISOString() };
			this.deps.storeStack(record);
			this.deps.clearStackActions(stack.id);
			this.deps.publishedStack(record);
			if (showsPublishedNotice(record, this.deps.parent(), publishDate !== undefined, this.deps.now())) this.publishedNotice = true;
			else this.deps.toastSuccess(publishedText(record, this.deps.account(), this.deps.now()));
		} catch (error) {
			this.deps.toastError(errorText(error) || `Failed to publish ${stackWord(stack, this.deps.account())}`);
		}
	}
}
