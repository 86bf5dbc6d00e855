/**
 * Saving an article while it is typed: the fire-once save timer and the payload of
 * "slot.update-article". The timer starts only when none is pending, so one save
 * collects everything typed until it fires; `flush` runs a pending save at once, which
 * the editors call when they go away so nothing typed is lost. Pure apart from the
 * timers it is given.
 */
import type { JSONContent } from '@tiptap/core';

/** After a title or lead-in change. */
export const headingSaveDelayMs = 500;
/** After a body change. */
export const bodySaveDelayMs = 850;
/** The body's character limit. */
export const articleBodyLimit = 10_000;

export interface SaveTimers {
	setTimeout(run: () => void, ms: number): unknown;
	clearTimeout(handle: unknown): void;
}

const globalTimers: SaveTimers = {
	setTimeout: (run, ms) => setTimeout(run, ms),
	clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)
};

export class FireOnceTimer {
	readonly #run: () => void;
	readonly #timers: SaveTimers;
	#handle: unknown = null;

	constructor(run: () => void, timers: SaveTimers = globalTimers) {
		this.#run = run;
		this.#timers = timers;
	}

	get pending(): boolean {
		return this.#handle !== null;
	}

	/** Starts the timer unless one is pending (a pending one keeps its own delay). */
	schedule(ms: number): void {
		if (this.#handle !== null) return;
		this.#handle = this.#timers.setTimeout(() => {
			this.#handle = null;
			this.#run();
		}, ms);
	}

	/** Runs a pending save now; nothing happens when none is pending. */
	flush(): void {
		if (this.#handle === null) return;
		this.#timers.clearTimeout(this.#handle);
		this.#handle = null;
		this.#run();
	}

	cancel(): void {
		if (this.#handle === null) return;
		this.#timers.clearTimeout(this.#handle);
		this.#handle = null;
	}
}

export type ArticleFields = {
	headline: string;
	leadIn: string;
	text: string;
	json: JSONContent | null;
	wordCount: number;
	characterCount: number;
};

export type ArticleSaveAction = {
	name: 'slot.update-article';
	uid: string;
	payload: { stackId: string; slotId: string } & ArticleFields;
};

export function articleSaveAction(uid: string, stackId: string, slotId: string, fields: ArticleFields): ArticleSaveAction {
	return { name: 'slot.update-article', uid, payload: { stackId, slotId, ...fields } };
}

/** The article of an article story: the first slot of its first block. */
export function articleSlotOf(contentDraft: { blocks?: Array<{ slots?: unknown[] } | null> } | null | undefined): Record<string, unknown> | null {
	const slot = contentDraft?.blocks?.[0]?.slots?.[0];
	return slot && typeof slot === 'object' ? (slot as Record<string, unknown>) : null;
}

const plain = (html: string): string =>
	html
		.replace(/<[^>]*>/g, '')
		.replace(/&nbsp;/g, ' ')
		.replace(/&amp;/g, '&')
		.replace(/&lt;/g, '<')
		.replace(/&gt;/g, '>')
		.replace(/&quot;/g, '"')
		.replace(/&#39;/g, "'")
		.trim();

/**
 * The title field's content: the stored headline when its text is the story's title
 * (so its bold survives), else the story's title, else "Untitled".
 */
export function storyTitleContent(headline: unknown, title: unknown): string {
	const storyTitle = typeof title === 'string' ? title.trim() : '';
	if (typeof headline === 'string' && headline && storyTitle && plain(headline) === storyTitle) return headline;
	return storyTitle || 'Untitled';
}

export interface ArticleSaverTarget {
	uid: string;
	stackId: string;
	slotId: string;
}

/**
 * The latest article fields and their fire-once save: every change is kept at once
 * and starts the timer with its delay; the save sends whatever is current when it
 * fires.
 */
export class ArticleSaver {
	readonly #timer: FireOnceTimer;
	readonly #target: () => ArticleSaverTarget | null;
	readonly #push: (action: ArticleSaveAction) => void;
	#fields: ArticleFields;

	constructor(
		initial: ArticleFields,
		target: () => ArticleSaverTarget | null,
		push: (action: ArticleSaveAction) => void,
		timers?: SaveTimers
	) {
		this.#fields = { ...initial };
		this.#target = target;
		this.#push = push;
		this.#timer = new FireOnceTimer(() => this.#save(), timers);
	}

	get fields(): Readonly<ArticleFields> {
		return this.#fields;
	}

	get pending(): boolean {
		return this.#timer.pending;
	}

	change(fields: Partial<ArticleFields>, delayMs: number): void {
		this.#fields = { ...this.#fields, ...fields };
		this.#timer.schedule(delayMs);
	}

	flush(): void {
		this.#timer.flush();
	}

	#save(): void {
		const target = this.#target();
		if (!target?.slotId || !target.stackId) return;
		this.#push(articleSaveAction(target.uid, target.stackId, target.slotId, this.#fields));
	}
}
