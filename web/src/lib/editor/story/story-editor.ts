// The pure rules of the story editor: the anchor of a drop near a block's edge, where a
// paste inserts, the layout variables, the facts and the side-panel tabs, the block
// tools' moves and the newsletter button's label. No state, no I/O.

import { draftPreviewAddress } from '$lib/links/links';

/** The most blocks a story holds. */
export const maxStoryBlocks = 60;

export const blockLimitText = (count = maxStoryBlocks) => `You have reached the maximum of ${count} blocks in this story.`;

export const factsTipKey = 'story.what-is-fact';
export const factsTipText = 'These are short facts about the story. Something like: Name of the Place, Client, or Year';
export const factPlaceholders = ['Add date...', 'Add location...'] as const;
export const factMaxLength = 30;
export const factsDelay = 300;
export const titleMaxLength = 60;
export const leadInMaxLength = 350;

export type DropAnchor = 'before' | 'inside-before' | 'after' | 'inside-after';

export interface Box {
	top: number;
	left: number;
	bottom: number;
	right: number;
}

/**
 * The anchor of the block edge nearest to the pointer: top "before", left
 * "inside-before", bottom "after", right "inside-after"; ties go to the first of those.
 */
export function edgeAnchor(box: Box, x: number, y: number): DropAnchor {
	const distances: Array<[DropAnchor, number]> = [
		['before', Math.abs(y - box.top)],
		['inside-before', Math.abs(x - box.left)],
		['after', Math.abs(box.bottom - y)],
		['inside-after', Math.abs(box.right - x)]
	];
	let best = distances[0];
	for (const entry of distances) if (entry[1] < best[1]) best = entry;
	return best[0];
}

/**
 * Where pasted media add a block: the number of blocks whose vertical centre lies above
 * the middle of the window, never before a hero that opens the story.
 */
export function pasteInsertIndex(centres: readonly number[], windowMiddle: number, firstIsHero: boolean): number {
	const above = centres.filter((centre) => centre < windowMiddle).length;
	return firstIsHero ? Math.max(1, above) : above;
}

export interface ZoomInput {
	mobileView: boolean;
	sidePanelOpen: boolean;
	uploadBarExpanded: boolean;
	windowWidth: number;
}

/** The CSS variables that scale the story with the mobile view, the side panel and the upload bar. */
export function zoomVariables({ mobileView, sidePanelOpen, uploadBarExpanded, windowWidth }: ZoomInput): Record<string, string> {
	const padding = mobileView ? 380 / Math.max(1, windowWidth) : sidePanelOpen ? 0.5 : 1;
	return {
		'--zoom-padding': String(padding),
		'--zoom-text': String(sidePanelOpen && !mobileView ? 0.5 : 1),
		'--upload-bar-offset': uploadBarExpanded ? '120px' : '0px'
	};
}

/** The two fact inputs' values: missing ones empty, extra ones dropped. */
export function factInputs(facts: unknown): [string, string] {
	const list = Array.isArray(facts) ? facts.map((fact) => (typeof fact === 'string' ? fact : '')) : [];
	return [list[0] ?? '', list[1] ?? ''];
}

/** The facts to save: trimmed, empty ones dropped. */
export function factsToSave(values: readonly string[]): string[] {
	return values.map((value) => value.trim()).filter((value) => value !== '');
}

/**
 * Sends the facts 300 ms after the last keystroke, or at once on blur (cancelling the
 * wait), and only when they differ from what was last sent.
 */
export class FactsSender {
	#timer: ReturnType<typeof setTimeout> | null = null;
	#values: string[] = [];
	#lastSent: string | null;

	constructor(
		private readonly send: (facts: string[]) => void,
		initial: readonly string[],
		// Wrapped: the browser's timer functions refuse to be called as methods of another object.
		private readonly timers: { set: (run: () => void, ms: number) => ReturnType<typeof setTimeout>; clear: (timer: ReturnType<typeof setTimeout>) => void } = {
			set: (run, ms) => setTimeout(run, ms),
			clear: (timer) => clearTimeout(timer)
		}
	) {
		this.#values = [...initial];
		this.#lastSent = JSON.stringify(factsToSave(initial));
	}

	type(index: number, value: string): void {
		this.#values[index] = value;
		this.#cancel();
		this.#timer = this.timers.set(() => this.flush(), factsDelay);
	}

	flush(): void {
		this.#cancel();
		const facts = factsToSave(this.#values.map((value) => value ?? ''));
		const key = JSON.stringify(facts);
		if (key === this.#lastSent) return;
		this.#lastSent = key;
		this.send(facts);
	}

	dispose(): void {
		this.#cancel();
	}

	#cancel(): void {
		if (this.#timer !== null) this.timers.clear(this.#timer);
		this.#timer = null;
	}
}

export type PanelTab = 'Media' | 'Blocks' | 'Proofread';

/** The Blocks tab needs two blocks to sort; while it is disabled the panel shows Media. */
export function shownTab(active: PanelTab, blockCount: number): { tab: PanelTab; blocksDisabled: boolean } {
	const blocksDisabled = blockCount < 2;
	return { tab: blocksDisabled && active === 'Blocks' ? 'Media' : active, blocksDisabled };
}

/**
 * Which moves the block tools offer for the block at `index` of `count`. A hero that
 * opens the story stays first: it never moves and nothing moves before it.
 */
export function blockMoves(index: number, count: number, heroFirst: boolean): { backward: boolean; forward: boolean } {
	const first = heroFirst ? 1 : 0;
	return { backward: index > first, forward: index >= first && index < count - 1 };
}

/** Whether a click selects the block at `index`: every block but a hero that opens the story. */
export function selectableBlock(index: number, type: string): boolean {
	return index > 0 || type !== 'hero';
}

const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (value: number) => String(value).padStart(2, '0');

/** The newsletter button's label: when it was sent, else how many subscribers it reaches. */
export function newsletterLabel(sentAt: string | number | Date | null | undefined, count: number): string {
	const sent = sentAt ? new Date(sentAt) : null;
	if (sent && !Number.isNaN(sent.getTime())) {
		return `Newsletter sent on ${two(sent.getDate())}. ${months[sent.getMonth()]} at ${two(sent.getHours())}:${two(sent.getMinutes())}`;
	}
	return `Send Newsletter to ${count} subscribers (Preview)...`;
}

/** The story's public address with `draft=1`, for the view mode; null unless it is an http(s) address. */
export function previewUrl(url: unknown): string | null {
	return draftPreviewAddress(url) ?? null;
}

/** The heading's classes: "long-title" past 20 characters, and "facts<n>". */
export function headingClasses(titleText: string, factCount: number): string[] {
	return [...(titleText.length > 20 ? ['long-title'] : []), `facts${factCount}`];
}

/** A paste is refused only when its first action adds a block to a full story. */
export function pasteHitsBlockLimit(actions: ReadonlyArray<{ name: string }>, blockCount: number): boolean {
	return actions[0]?.name === 'block.add' && blockCount >= maxStoryBlocks;
}
