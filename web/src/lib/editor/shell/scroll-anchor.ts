/**
 * Keeping the user's place when the side panel opens or closes: before the toggle, pick
 * an anchor in the visible part of the content and remember where it sits; after it,
 * the scroll distance that puts the same point of the anchor at the same place again.
 * Pure: plain rectangles in, a number out.
 */

export interface Rect {
	top: number;
	bottom: number;
}

export interface AnchorInput {
	content: Rect;
	topBarBottom: number;
	windowHeight: number;
	/** The selected block, when there is one. */
	selected: Rect | null;
	/** The blocks in order. */
	blocks: readonly Rect[];
	/** Whether the window and the content are both scrolled to the top. */
	atTop: boolean;
}

export interface AnchorChoice {
	/** -1 for the content itself, else the index among the blocks, or "selected". */
	anchor: 'selected' | 'content' | number;
	/** Where the middle of the anchor's visible part lies, as a fraction of the anchor's height. */
	within: number;
	/** ...and as a fraction of the visible height. */
	at: number;
}

export function visiblePart(content: Rect, topBarBottom: number, windowHeight: number): Rect {
	return { top: Math.max(content.top, topBarBottom), bottom: Math.min(content.bottom, windowHeight) };
}

function intersects(rect: Rect, visible: Rect): boolean {
	return rect.bottom > visible.top && rect.top < visible.bottom;
}

function fractions(anchor: Rect, visible: Rect): { within: number; at: number } {
	const top = Math.max(anchor.top, visible.top);
	const bottom = Math.min(anchor.bottom, visible.bottom);
	const middle = (top + bottom) / 2;
	const height = anchor.bottom - anchor.top;
	return {
		within: height > 0 ? (middle - anchor.top) / height : 0,
		at: (middle - visible.top) / (visible.bottom - visible.top)
	};
}

/** The anchor to keep in place, or null when nothing needs anchoring. */
export function chooseAnchor(input: AnchorInput): AnchorChoice | null {
	const visible = visiblePart(input.content, input.topBarBottom, input.windowHeight);
	if (visible.bottom - visible.top <= 0) return null;
	if (input.selected && intersects(input.selected, visible)) return { anchor: 'selected', ...fractions(input.selected, visible) };
	if (input.atTop) return null;
	const middle = (visible.top + visible.bottom) / 2;
	const index = input.blocks.findIndex((block) => block.bottom > middle);
	if (index >= 0) return { anchor: index, ...fractions(input.blocks[index], visible) };
	return { anchor: 'content', ...fractions(input.content, visible) };
}

/** How far to scroll so that the anchor's remembered point is at the remembered place again. */
export function anchorScrollDelta(choice: Pick<AnchorChoice, 'within' | 'at'>, anchorNow: Rect, visibleNow: Rect): number {
	const point = anchorNow.top + choice.within * (anchorNow.bottom - anchorNow.top);
	const wanted = visibleNow.top + choice.at * (visibleNow.bottom - visibleNow.top);
	return point - wanted;
}
