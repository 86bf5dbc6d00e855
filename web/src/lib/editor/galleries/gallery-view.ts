/**
 * The arithmetic behind the gallery views: the strip's gap, overflow and loop-copy
 * decision, its counter, how a wheel event moves it, which photo a pointer or a page
 * scroll points at, when a timer may run, and the gallery layer's colours. Pure
 * functions; the DOM side lives in auto-advance.ts and gallery-strip.ts.
 */

import type { SlotRecord } from '$lib/api/records';
import type { GallerySettings } from '$lib/content/galleries';
import type { UploadThumbnail } from '$lib/uploads/upload-types';

/** What every gallery view is handed: the gallery slot, its settings and how it is shown. */
export interface GalleryViewProps {
	slot: SlotRecord;
	settings: GallerySettings;
	paused: boolean;
	mobileView?: boolean;
	/** The thumbnail of an upload into one of the photos, shown until its media is ready. */
	upload?: { slotId: string | null; thumbnail: UploadThumbnail | null };
}

/** Widths closer than this are the same width: sub-pixel layout noise must not re-measure. */
export const widthTolerancePx = 0.5;

/** The strip's gap: 1.8 % of the track, kept between 12 and 24 pixels. */
export function stripGap(trackWidth: number): number {
	return Math.min(24, Math.max(12, trackWidth * 0.018));
}

export interface StripLayout {
	trackWidth: number;
	gap: number;
	itemWidths: number[];
	/** The items with their gaps are wider than the track: the strip scrolls and loops. */
	overflow: boolean;
	/**
	 * Overflowing, but too short for the slider to loop without a visible hole: each item
	 * gets one copy at the end.
	 */
	needsCopies: boolean;
}

export function measureStrip(trackWidth: number, itemWidths: readonly number[]): StripLayout {
	const gap = stripGap(trackWidth);
	const content = itemWidths.reduce((sum, width) => sum + width, 0) + gap * Math.max(0, itemWidths.length - 1);
	const overflow = itemWidths.length > 1 && content > trackWidth + 1;
	const widest = itemWidths.reduce((max, width) => Math.max(max, width), 0);
	return { trackWidth, gap, itemWidths: [...itemWidths], overflow, needsCopies: overflow && content < trackWidth + widest + gap };
}

/** Whether a new measurement differs enough from the last one to rebuild the slider. */
export function stripLayoutChanged(before: StripLayout | null, after: StripLayout): boolean {
	if (!before || before.itemWidths.length !== after.itemWidths.length) return true;
	const differs = (a: number, b: number) => Math.abs(a - b) > widthTolerancePx;
	return differs(before.trackWidth, after.trackWidth) || differs(before.gap, after.gap) || before.itemWidths.some((width, index) => differs(width, after.itemWidths[index]));
}

/** "01 / 03", or "001 / 012" past ten items; `relative` is the slider's slide index, loops included. */
export function stripCounter(relative: number, count: number): string {
	const digits = count > 10 ? 3 : 2;
	const current = count > 0 ? (((relative % count) + count) % count) + 1 : 0;
	return `${String(current).padStart(digits, '0')} / ${String(count).padStart(digits, '0')}`;
}

export interface WheelInput {
	deltaX: number;
	deltaY: number;
	/** 0 pixels, 1 lines, 2 pages, as on WheelEvent. */
	deltaMode: number;
	ctrlKey: boolean;
	shiftKey: boolean;
}

/**
 * How far a wheel event moves the track, in slider widths, or null when the event is
 * left to the page: Ctrl is the browser's zoom, and a mostly vertical wheel scrolls the
 * page unless Shift turns it sideways.
 */
export function wheelTrackDelta(event: WheelInput, sliderSize: number, overflow: boolean): number | null {
	if (!overflow || event.ctrlKey || !(sliderSize > 0)) return null;
	let delta: number;
	if (Math.abs(event.deltaX) > Math.abs(event.deltaY)) delta = event.deltaX;
	else if (event.shiftKey && event.deltaY !== 0) delta = event.deltaY;
	else return null;
	if (event.deltaMode === 1) delta *= 16;
	else if (event.deltaMode === 2) delta *= sliderSize;
	return delta / sliderSize;
}

/** Auto-scroll speed: track widths per millisecond, over at most 50 ms a frame so a stalled tab does not jump. */
export function autoScrollStep(elapsedMs: number, sliderSize: number): number {
	if (!(sliderSize > 0)) return 0;
	return (Math.min(50, Math.max(0, elapsedMs)) * 0.024) / sliderSize;
}

export interface PlaybackConditions {
	inView: boolean;
	paused: boolean;
	pageVisible: boolean;
	reducedMotion: boolean;
	hovered: boolean;
	focused: boolean;
}

/** A timer or an auto-scroll runs only while nobody is looking at, pointing at or typing in it. */
export function mayPlay(conditions: PlaybackConditions): boolean {
	return conditions.inView && !conditions.paused && conditions.pageVisible && !conditions.reducedMotion && !conditions.hovered && !conditions.focused;
}

/** The photo under the pointer: its horizontal fraction over the slot cut into `count` bands. */
export function hoverIndex(fraction: number, count: number): number {
	if (count <= 0) return 0;
	return Math.max(0, Math.min(count - 1, Math.floor(fraction * count)));
}

export interface Rect {
	top: number;
	bottom: number;
}

/**
 * The photo for a slot's place in the viewport, or -1 when it is out of view. A slot
 * that fits runs from "just fully in view at the bottom" to "just fully in view at the
 * top"; a taller one by how far it has scrolled past the viewport.
 */
export function scrollIndex(rect: Rect, viewportHeight: number, count: number): number {
	if (count <= 0 || rect.bottom <= 0 || rect.top >= viewportHeight) return -1;
	const height = rect.bottom - rect.top;
	const travel = height <= viewportHeight ? viewportHeight - height : height - viewportHeight;
	const progress = travel <= 0 ? 0.5 : height <= viewportHeight ? (viewportHeight - rect.bottom) / travel : -rect.top / travel;
	return hoverIndex(Math.max(0, Math.min(1, progress)), count);
}

export interface LayerColours {
	/** Titles, counter and controls. */
	accent: string;
	background: string;
}

export const defaultLayerColours: LayerColours = { accent: '#F2B608', background: '#ffffff' };

const hexColour = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;

/**
 * The gallery layer's colours from the primary photo's palette. The palette comes from
 * the service and ends up in a style attribute, so anything but a plain hex colour is
 * refused, and a half-usable palette falls back whole rather than mixing with the default.
 */
export function layerColoursOf(palette: unknown): LayerColours {
	const record = palette && typeof palette === 'object' ? (palette as Record<string, unknown>) : {};
	const accent = record.LightVibrant;
	const background = record.DarkMuted;
	if (typeof accent === 'string' && typeof background === 'string' && hexColour.test(accent) && hexColour.test(background)) return { accent, background };
	return defaultLayerColours;
}
