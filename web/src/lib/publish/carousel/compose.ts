// The compositor: turns an outlined plan into readable slides. It paginates the beats, then
// searches page by page (a bounded beam) for layouts from a few families, with type sized
// and wrapped to fit, photos placed whole, and wide photos bridging into the next slide.
// Pure and deterministic: every sort is stable, nothing random. Text is measured through the
// passed-in context.

import {
	cloneDocument,
	isTextElement,
	renumberZOrder,
	slideHeight,
	slideWidth,
	type CarouselDocument,
	type CarouselFontFamilies,
	type CarouselSlide,
	type EditorialBeat,
	type ImageElement,
	type MediaMap,
	type TextElement
} from './document';
import { enlarge, maximalEmptyRectangles, polygonsCollide, type Polygon, type Rect } from './geometry';
import { measureCarouselText, type TextMeasureContext } from './measure';
import { paginateCarousel, type CarouselPacing, type PacingReport } from './paginate';

export const engineVersion = 'editorial-compositor-3-sketchbook';

export const compositorConstants = {
	margin: 72,
	gap: 36,
	textGap: 24,
	textPadding: 12,
	minBridgeFragment: 240,
	minBridgeWidth: 1080,
	bridgeHeights: [1206, 1080, 960, 840, 720],
	bridgeOwnerFragments: [1008, 792, 576, 360],
	continuityReward: 3,
	requestedContinuityReward: 0.75,
	headlineSizes: [96, 88, 80, 72],
	annotationSizes: [56, 52, 48],
	beamWidth: 12,
	stackBeamWidth: 32,
	candidatesPerSlide: 24,
	flowCandidatesPerSlide: 24,
	minHeroFragment: 324,
	minHeroWidth: 1350,
	annotationMinWidth: 480,
	denseThreshold: 0.72,
	photoOnlyDenseThreshold: 0.86,
	minLocalImageLongEdge: 560
} as const;

const C = compositorConstants;

export interface CompositionIssue {
	type: string;
	beatId?: string;
	elementId?: string;
}

export interface CompositionReport {
	engineVersion: string;
	selectedVariants: Array<{ elementId: string; variantIndex: number }>;
	omissions: Array<{ elementId: string; beatId?: string; reason: 'editorial-balance' | 'space' }>;
	issues: CompositionIssue[];
	pacing?: PacingReport;
}

export class CarouselCompositionError extends Error {
	readonly report: CompositionReport;
	constructor(report: CompositionReport) {
		super('The selected story could not be composed readably. Use fewer images or a shorter story angle.');
		this.name = 'CarouselCompositionError';
		this.report = report;
	}
}

export interface ComposeOptions {
	context: TextMeasureContext;
	mediaMap?: MediaMap;
	maxSlides?: number;
	pacing?: CarouselPacing;
	imageFlow?: 'continuous' | 'per-slide';
}

// ---- placed elements in page pixels ----

interface PlacedImage {
	kind: 'image';
	source: ImageElement;
	rect: Rect;
	rotation: number;
}

interface PlacedText {
	kind: 'text';
	source: TextElement;
	rect: Rect;
	text: string;
	variantIndex: number;
	fontSize: number;
	lineHeight: number;
	role: 'headline' | 'annotation';
}

type Placed = PlacedImage | PlacedText;

interface Bridge {
	image: ImageElement;
	/** In the owner page's pixels; runs past its right edge. */
	rect: Rect;
}

interface PageLayout {
	family: string;
	placed: Placed[];
	omitted: TextElement[];
	outgoing?: Bridge;
	score: number;
	crowded: boolean;
	density: number;
}

interface Page {
	slide: CarouselSlide;
	beat: EditorialBeat;
	images: ImageElement[];
	texts: TextElement[];
	isCover: boolean;
}

function polygonOf(rect: Rect, rotation = 0): Polygon {
	const corners = [
		{ x: rect.x, y: rect.y },
		{ x: rect.x + rect.width, y: rect.y },
		{ x: rect.x + rect.width, y: rect.y + rect.height },
		{ x: rect.x, y: rect.y + rect.height }
	];
	if (!rotation) return corners;
	const cx = rect.x + rect.width / 2;
	const cy = rect.y + rect.height / 2;
	const a = (rotation * Math.PI) / 180;
	return corners.map(({ x, y }) => ({ x: cx + (x - cx) * Math.cos(a) - (y - cy) * Math.sin(a), y: cy + (x - cx) * Math.sin(a) + (y - cy) * Math.cos(a) }));
}

function boundsOfPolygon(polygon: Polygon): Rect {
	const xs = polygon.map((p) => p.x);
	const ys = polygon.map((p) => p.y);
	return { x: Math.min(...xs), y: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys) };
}

const stableSort = <T>(items: T[], compare: (a: T, b: T) => number): T[] =>
	items
		.map((item, index) => ({ item, index }))
		.sort((a, b) => compare(a.item, b.item) || a.index - b.index)
		.map(({ item }) => item);

const byScore = <T extends { score: number }>(a: T, b: T) => b.score - a.score;

const priorityWeight = (priority: string | undefined) => (priority === 'essential' ? 100 : priority === 'supporting' ? 6 : 1);
const normalised = (text: string) => text.trim().toLowerCase();
const characters = (text: string) => [...text].length;

// ---- the engine for one pagination ----

class Composer {
	readonly #textCache = new Map<string, TextCandidate[]>();

	constructor(
		readonly families: CarouselFontFamilies,
		readonly context: TextMeasureContext,
		readonly mediaMap: MediaMap | undefined,
		readonly pacing: CarouselPacing,
		readonly imageFlow: 'continuous' | 'per-slide'
	) {}

	aspectOf(image: ImageElement): number {
		const media = this.mediaMap?.get(image.mediaId);
		return media && media.width > 0 && media.height > 0 ? media.width / media.height : 4 / 3;
	}

	roleOf(text: TextElement): 'headline' | 'annotation' {
		return text.editorial?.role ?? (text.style.fontSize >= 72 ? 'headline' : 'annotation');
	}

	/** Sized and wrapped versions of a text for a box width, best first within each variant. */
	textCandidates(text: TextElement, width: number): TextCandidate[] {
		const key = `${text.id}|${width}`;
		const cached = this.#textCache.get(key);
		if (cached) return cached;
		const role = this.roleOf(text);
		const sketchbook = this.pacing === 'sketchbook';
		const found: TextCandidate[] = [];
		const narrow = width < C.annotationMinWidth;
		if (!(sketchbook && narrow && role === 'headline')) {
			const variants = text.editorial?.variants?.length ? text.editorial.variants : [text.text];
			const sizes: readonly number[] = role === 'headline' ? C.headlineSizes : C.annotationSizes;
			const smallest = Math.min(...sizes);
			const lineHeight = role === 'headline' ? 1.12 : 1.25;
			variants.forEach((variant, variantIndex) => {
				if (sketchbook && narrow && (characters(variant) > 60 || variant.trim().split(/\s+/).length > 4)) return;
				for (const fontSize of sizes) {
					const layout = measureCarouselText(
						{ text: variant, width: width / slideWidth, height: 1, style: { ...text.style, fontSize, lineHeight, padding: C.textPadding } },
						this.context,
						this.families
					);
					if (layout.overflows || (sketchbook && layout.emergencyWordBreaks)) continue;
					if (layout.lines.length > (role === 'headline' ? 4 : 6)) continue;
					const score = -0.2 * variantIndex + (fontSize / smallest - 1) * 0.8 - (sketchbook ? 0.45 * Math.max(0, layout.lines.length - 3) : 0);
					found.push({ text: variant, variantIndex, fontSize, lineHeight, role, height: Math.ceil(layout.contentHeightPx + 2 * C.textPadding), score });
				}
			});
		}
		this.#textCache.set(key, found);
		return found;
	}

	/** The best stack of the page's texts in a box (headlines first), or null when an essential text cannot go in. */
	stackTexts(texts: TextElement[], box: Rect | null): { placed: PlacedText[]; omitted: TextElement[]; score: number } | null {
		interface Stack {
			placed: PlacedText[];
			omitted: TextElement[];
			bottom: number;
			score: number;
		}
		const ordered = stableSort(texts, (a, b) => Number(this.roleOf(b) === 'headline') - Number(this.roleOf(a) === 'headline'));
		let stacks: Stack[] = [{ placed: [], omitted: [], bottom: box?.y ?? 0, score: 0 }];
		for (const text of ordered) {
			const essential = text.editorial?.priority === 'essential';
			const next: Stack[] = [];
			for (const stack of stacks) {
				if (!essential) next.push({ ...stack, omitted: [...stack.omitted, text] });
				const duplicate = stack.placed.some((placed) => normalised(placed.text) === normalised(text.text));
				if (duplicate && !essential) continue;
				if (!box) continue;
				for (const candidate of this.textCandidates(text, box.width)) {
					const y = stack.placed.length > 0 ? stack.bottom + C.textGap : box.y;
					if (y + candidate.height > box.y + box.height) continue;
					next.push({
						placed: [...stack.placed, { kind: 'text', source: text, rect: { x: box.x, y, width: box.width, height: candidate.height }, text: candidate.text, variantIndex: candidate.variantIndex, fontSize: candidate.fontSize, lineHeight: candidate.lineHeight, role: candidate.role }],
						omitted: stack.omitted,
						bottom: y + candidate.height,
						score: stack.score + priorityWeight(text.editorial?.priority) - 0.5 - 0.004 * characters(candidate.text) + candidate.score
					});
				}
			}
			stacks = stableSort(next, byScore).slice(0, C.stackBeamWidth);
			if (stacks.length === 0) return null;
		}
		return stacks[0];
	}

	/** Photos arranged in a box (variant 0, 1 or 2), or null when they do not fit readably. */
	placePhotos(images: ImageElement[], box: Rect, variant: number): PlacedImage[] | null {
		if (images.length === 0) return [];
		if (images.length > 3) return null;
		const slots: Rect[] = [];
		if (images.length === 1) slots.push(box);
		else if (variant === 2 && box.height > 0.65 * box.width) {
			const height = (box.height - C.gap * (images.length - 1)) / images.length;
			images.forEach((_, index) => slots.push({ x: box.x, y: box.y + index * (height + C.gap), width: box.width, height }));
		} else {
			const shares = images.length === 3 ? [0.36, 0.32, 0.32] : variant === 0 ? [0.6, 0.4] : [0.5, 0.5];
			const room = box.width - C.gap * (images.length - 1);
			let x = box.x;
			for (const share of shares) {
				slots.push({ x, y: box.y, width: room * share, height: box.height });
				x += room * share + C.gap;
			}
		}
		const placed: PlacedImage[] = [];
		for (const [index, image] of images.entries()) {
			const rotation = images.length > 1 && variant === 0 && index > 0 ? (index === 1 ? 1.5 : -1.5) : 0;
			const inset = rotation ? 14 : 0;
			const slot = { x: slots[index].x + inset, y: slots[index].y + inset, width: slots[index].width - 2 * inset, height: slots[index].height - 2 * inset };
			const aspect = this.aspectOf(image);
			const scale = Math.min(slot.width / aspect, slot.height);
			const width = scale * aspect;
			const height = scale;
			if (Math.max(width, height) < 240 || Math.min(width, height) < 48) return null;
			const align = images.length === 1 ? 0.5 : (index + variant) % 2;
			placed.push({ kind: 'image', source: image, rotation, rect: { x: slot.x + (slot.width - width) * align, y: slot.y + (slot.height - height) * align, width, height } });
		}
		return placed;
	}

	/** Checks the page's elements and scores it; null when it breaks a rule. */
	finish(page: Page, family: string, placed: Placed[], omitted: TextElement[], incoming: Bridge | undefined, outgoing: Bridge | undefined): PageLayout | null {
		const safe = { x: C.margin, y: C.margin, width: slideWidth - 2 * C.margin, height: slideHeight - 2 * C.margin };
		const shapes: Array<{ polygon: Polygon; text: boolean }> = placed.map((item) => ({ polygon: polygonOf(item.rect, item.kind === 'image' ? item.rotation : 0), text: item.kind === 'text' }));
		for (const shape of shapes) {
			const bounds = boundsOfPolygon(shape.polygon);
			if (bounds.x < safe.x - 1e-6 || bounds.y < safe.y - 1e-6 || bounds.x + bounds.width > safe.x + safe.width + 1e-6 || bounds.y + bounds.height > safe.y + safe.height + 1e-6) return null;
		}
		const fixed: Polygon[] = [];
		if (outgoing) {
			const r = outgoing.rect;
			if (r.x < C.margin - 1e-6 || r.y < C.margin - 1e-6 || r.y + r.height > slideHeight - C.margin + 1e-6 || r.x + r.width > 2 * slideWidth - C.margin + 1e-6) return null;
			fixed.push(polygonOf(r));
		}
		if (incoming) fixed.push(polygonOf({ ...incoming.rect, x: incoming.rect.x - slideWidth }));
		const all = [...shapes, ...fixed.map((polygon) => ({ polygon, text: false }))];
		for (let i = 0; i < all.length; i++) {
			for (let j = i + 1; j < all.length; j++) {
				const clearance = all[i].text && all[j].text ? C.textGap : C.gap;
				if (polygonsCollide(all[i].polygon, all[j].polygon, clearance - 1e-6)) return null;
			}
		}
		if (all.length === 0) return null;

		const slideArea = slideWidth * slideHeight;
		const photoRects = placed.filter((item): item is PlacedImage => item.kind === 'image').map((item) => item.rect);
		if (outgoing) photoRects.push({ ...outgoing.rect, width: slideWidth - outgoing.rect.x });
		if (incoming) photoRects.push({ x: 0, y: incoming.rect.y, width: incoming.rect.x + incoming.rect.width - slideWidth, height: incoming.rect.height });
		const texts = placed.filter((item): item is PlacedText => item.kind === 'text');
		const coverage = [...photoRects, ...texts.map((text) => text.rect)].reduce((sum, rect) => sum + rect.width * rect.height, 0) / slideArea;
		const photos = photoRects.length;
		const crowded = (photos > 1 && texts.length > 0) || photos > 2 || (texts.length > 1 && !page.isCover);
		let score: number;
		if (this.pacing === 'compact') score = 3 * coverage - 5 * Math.max(0, coverage - 0.8);
		else {
			const largest = Math.max(0, ...photoRects.map((rect) => (rect.width * rect.height) / slideArea));
			const threshold = texts.length === 0 ? C.photoOnlyDenseThreshold : C.denseThreshold;
			score =
				4 * Math.sqrt(largest) -
				16 * Math.max(0, coverage - threshold) -
				4 * Math.max(0, photos - 1) -
				(photos > 1 && texts.length > 0 ? 3 : 0) -
				(texts.length > 1 && !page.isCover ? 1.5 : 0) -
				photoRects.reduce((sum, rect) => sum + 8 * Math.max(0, (C.minLocalImageLongEdge - Math.max(rect.width, rect.height)) / C.minLocalImageLongEdge), 0) -
				texts.filter((text) => characters(text.text) > 60).reduce((sum, text) => sum + 8 * Math.max(0, 0.5 - text.rect.width / slideWidth), 0);
		}
		if (outgoing) score += C.continuityReward + (page.beat.transition === 'continue-image' ? C.requestedContinuityReward : 0);
		return { family, placed, omitted, outgoing, score, crowded, density: coverage };
	}

	/** Candidates of a page with no incoming photo (the fixed families). */
	familyCandidates(page: Page): PageLayout[] {
		const layouts: PageLayout[] = [];
		const tryLayout = (family: string, photoBox: Rect | null, textBox: Rect | null, variant: number) => {
			const photos = photoBox ? this.placePhotos(page.images, photoBox, variant) : page.images.length === 0 ? [] : null;
			if (!photos) return;
			const stack = this.stackTexts(page.texts, textBox);
			if (!stack) return;
			const layout = this.finish(page, family, [...photos, ...stack.placed], stack.omitted, undefined, undefined);
			// The stack's own score counts too, so a family with room for the copy beats one that drops it.
			if (layout) layouts.push({ ...layout, score: layout.score + stack.score });
		};
		if (page.images.length === 0) tryLayout('quiet-type', null, { x: 108, y: 220, width: 864, height: 900 }, 0);
		else {
			const heights = this.pacing === 'compact' ? [280, 400, 520] : [200, 280, 400, 520];
			for (const variant of [0, 1, 2]) {
				for (const h of heights) {
					const photoHeight = 1206 - h - C.gap;
					tryLayout('photo-above', { x: 72, y: 72, width: 936, height: photoHeight }, { x: 96, y: 72 + photoHeight + C.gap, width: 888, height: h }, variant);
					tryLayout('photo-below', { x: 72, y: 72 + h + C.gap, width: 936, height: photoHeight }, { x: 96, y: 72, width: 888, height: h }, variant);
				}
				if (page.images.length <= 2) tryLayout('margin-note', { x: 72, y: 110, width: 540, height: 1110 }, { x: 660, y: 150, width: 348, height: 1050 }, variant);
				tryLayout('photo-essay', { x: 72, y: 72, width: 936, height: 1206 }, null, variant);
			}
		}
		const perFamily = new Map<string, PageLayout[]>();
		for (const layout of stableSort(layouts, byScore)) {
			const list = perFamily.get(layout.family) ?? [];
			if (list.length < 4) list.push(layout);
			perFamily.set(layout.family, list);
		}
		return stableSort([...perFamily.values()].flat(), byScore).slice(0, C.candidatesPerSlide);
	}

	/** The best arrangement of a page's other photos and texts around fixed photos. */
	flowAround(page: Page, images: ImageElement[], incoming: Bridge | undefined, outgoing: Bridge | undefined): PageLayout | null {
		const safe = { x: C.margin, y: C.margin, width: slideWidth - 2 * C.margin, height: slideHeight - 2 * C.margin };
		const obstacles: Rect[] = [];
		if (incoming) obstacles.push(enlarge({ ...incoming.rect, x: incoming.rect.x - slideWidth }, C.gap));
		if (outgoing) obstacles.push(enlarge(outgoing.rect, C.gap));
		const free = maximalEmptyRectangles(safe, obstacles).filter((rect) => rect.width >= 120 && rect.height >= 120);
		const prefix = outgoing ? (outgoing.rect.y <= C.margin + 1e-6 ? 'flow-photo-above' : 'flow-photo-below') : 'continuation-note';
		const insetText = (rect: Rect): Rect => (rect.width >= 600 ? { ...rect, x: rect.x + 24, width: rect.width - 48 } : rect);
		let best: PageLayout | null = null;
		const consider = (family: string, photos: PlacedImage[] | null, textBox: Rect | null) => {
			if (!photos) return;
			const stack = this.stackTexts(page.texts, textBox ? insetText(textBox) : null);
			if (!stack) return;
			const found = this.finish(page, family, [...photos, ...stack.placed], stack.omitted, incoming, outgoing);
			const layout = found && { ...found, score: found.score + stack.score };
			if (layout && (!best || layout.score > best.score)) best = layout;
		};
		if (images.length > 0) {
			for (const rect of free) {
				for (const variant of [0, 1, 2]) {
					consider(`${prefix}-essay`, this.placePhotos(images, rect, variant), null);
					for (const h of [180, 280, 400, 520]) {
						if (rect.height - h - C.gap < 180) continue;
						const photoHeight = rect.height - h - C.gap;
						consider(`${prefix}-notes`, this.placePhotos(images, { ...rect, height: photoHeight }, variant), { ...rect, y: rect.y + photoHeight + C.gap, height: h });
						consider(`${prefix}-notes`, this.placePhotos(images, { ...rect, y: rect.y + h + C.gap, height: photoHeight }, variant), { ...rect, height: h });
					}
					for (const other of free) if (other !== rect) consider(`${prefix}-margin`, this.placePhotos(images, rect, variant), other);
				}
			}
		} else {
			for (const rect of free) consider(prefix, [], rect);
			consider(prefix, [], null);
		}
		return best;
	}

	/** Bridge candidates: the page's last photo (or its spread photo) running into the next slide. */
	bridgeCandidates(page: Page, incoming: Bridge | undefined, spreadStart: boolean, spreadImageId: string | undefined): PageLayout[] {
		const image = spreadStart ? page.images.find((candidate) => candidate.mediaId === spreadImageId) : page.images.at(-1);
		if (!image) return [];
		const others = page.images.filter((candidate) => candidate !== image);
		const found: Array<{ layout: PageLayout; group: string }> = [];
		for (const rect of bridgeRects(this.aspectOf(image), spreadStart)) {
			const outgoing: Bridge = { image, rect };
			if (incoming && polygonsCollide(polygonOf({ ...incoming.rect, x: incoming.rect.x - slideWidth }), polygonOf(rect), C.gap - 1e-6)) continue;
			const layout = this.flowAround(page, others, incoming, outgoing);
			if (!layout) continue;
			const end = Math.round(((rect.x + rect.width - slideWidth) / slideWidth) * 4);
			found.push({ layout, group: `${end}|${rect.y === C.margin ? 'top' : 'bottom'}` });
		}
		// Interleave the best of each end position, so the next page sees varied room.
		const groups = new Map<string, PageLayout[]>();
		for (const { layout, group } of stableSort(found, (a, b) => byScore(a.layout, b.layout))) groups.set(group, [...(groups.get(group) ?? []), layout]);
		const lists = [...groups.values()];
		const interleaved: PageLayout[] = [];
		for (let round = 0; interleaved.length < C.flowCandidatesPerSlide && lists.some((list) => list.length > round); round++) {
			for (const list of lists) if (list[round] && interleaved.length < C.flowCandidatesPerSlide) interleaved.push(list[round]);
		}
		return interleaved;
	}
}

/**
 * The boxes (in the owner slide's pixels) a photo of this aspect ratio may take when it
 * bridges into the next slide: every bridge height and owner fragment, at the top or the
 * bottom margin, that leaves both slides a large enough piece.
 */
export function bridgeRects(aspect: number, spreadStart: boolean): Rect[] {
	const minWidth = spreadStart ? C.minHeroWidth : C.minBridgeWidth;
	const minFragment = spreadStart ? C.minHeroFragment : C.minBridgeFragment;
	const rects: Rect[] = [];
	for (const bridgeHeight of C.bridgeHeights) {
		for (const fragment of C.bridgeOwnerFragments) {
			const width = Math.min(bridgeHeight * aspect, fragment + slideWidth - C.margin);
			const height = width / aspect;
			if (width < minWidth || height < 320 || height > 1206) continue;
			const x = slideWidth - fragment;
			if (fragment < minFragment || x + width - slideWidth < minFragment) continue;
			for (const top of new Set([C.margin, slideHeight - C.margin - height])) rects.push({ x, y: top, width, height });
		}
	}
	return rects;
}

interface TextCandidate {
	text: string;
	variantIndex: number;
	fontSize: number;
	lineHeight: number;
	role: 'headline' | 'annotation';
	height: number;
	score: number;
}

interface BeamState {
	score: number;
	layouts: PageLayout[];
	pending?: Bridge;
}

function toPages(slides: CarouselSlide[], beats: EditorialBeat[]): Page[] {
	return slides.map((slide, index) => ({
		slide,
		beat: beats.find((beat) => beat.id === slide.metadata?.beatId) ?? beats[0],
		images: slide.elements.filter((element): element is ImageElement => element.type === 'image'),
		texts: slide.elements.filter(isTextElement),
		isCover: index === 0 || slide.role === 'cover'
	}));
}

function composeOnce(composer: Composer, slides: CarouselSlide[], beats: EditorialBeat[]): { layouts: PageLayout[] } | null {
	const pages = toPages(slides, beats);
	let states: BeamState[] = [{ score: 0, layouts: [] }];
	pages.forEach((page, index) => {
		const kind = page.slide.metadata?.pagination?.kind;
		const spreadImageId = page.slide.metadata?.pagination?.spreadImageId;
		const next = pages[index + 1];
		const sketchbook = composer.pacing === 'sketchbook';
		const mayBridge =
			composer.imageFlow !== 'per-slide' &&
			next !== undefined &&
			!(sketchbook && (kind === 'spread-continuation' || next.images.length > 0 || next.slide.metadata?.pagination?.kind === 'spread-start'));
		const extended: BeamState[] = [];
		for (const state of states) {
			const incoming = state.pending;
			if (kind === 'spread-continuation' && incoming?.image.mediaId !== spreadImageId) continue;
			let candidates: PageLayout[] = [];
			if (kind === 'spread-start') candidates = mayBridge || next ? composer.bridgeCandidates(page, incoming, true, spreadImageId) : [];
			else {
				if (incoming) {
					const flow = composer.flowAround(page, page.images, incoming, undefined);
					if (flow) candidates.push(flow);
				} else candidates.push(...composer.familyCandidates(page));
				if (mayBridge) candidates.push(...composer.bridgeCandidates(page, incoming, false, undefined));
			}
			for (const candidate of candidates) {
				const previous = state.layouts.at(-1);
				const beforePrevious = state.layouts.at(-2);
				let score = state.score + candidate.score;
				if (previous?.family === candidate.family) score -= 2.5;
				else if (beforePrevious?.family === candidate.family) score -= 0.3;
				if (previous) score += Math.min(Math.abs(candidate.density - previous.density), 0.3);
				if (sketchbook && previous?.crowded && candidate.crowded) score -= 3;
				extended.push({ score, layouts: [...state.layouts, candidate], pending: candidate.outgoing });
			}
		}
		const seen = new Set<string>();
		const kept: BeamState[] = [];
		for (const state of stableSort(extended, byScore)) {
			const last = state.layouts.at(-1)!;
			const key = [state.pending ? `${state.pending.image.id}@${state.pending.rect.x},${state.pending.rect.y},${state.pending.rect.width}` : '-', last.family, state.layouts.at(-2)?.family ?? '-', last.crowded].join('|');
			if (seen.has(key)) continue;
			seen.add(key);
			kept.push(state);
		}
		states = kept.slice(0, C.beamWidth);
		const settled = kept.find((state) => !state.pending);
		if (settled && !states.includes(settled)) states[states.length - 1] = settled;
	});
	const finished = states.filter((state) => !state.pending);
	return finished.length > 0 ? { layouts: finished[0].layouts } : null;
}

function buildSlides(slides: CarouselSlide[], layouts: PageLayout[], families: CarouselFontFamilies): CarouselSlide[] {
	void families;
	return slides.map((slide, index) => {
		const layout = layouts[index];
		const elements = layout.placed.map((item) => {
			const box = { x: item.rect.x / slideWidth, y: item.rect.y / slideHeight, width: item.rect.width / slideWidth, height: item.rect.height / slideHeight };
			if (item.kind === 'image') return { ...cloneDocument(item.source), ...box, rotation: item.rotation, fit: 'cover' as const, crop: { x: 0, y: 0, scale: 1 } };
			const source = cloneDocument(item.source);
			return {
				...source,
				...box,
				rotation: 0,
				text: item.text,
				style: { ...source.style, fontFamily: item.role === 'headline' ? ('editorial-serif' as const) : ('editorial-sans' as const), fontSize: item.fontSize, lineHeight: item.lineHeight, padding: C.textPadding }
			};
		});
		if (layout.outgoing) {
			const r = layout.outgoing.rect;
			elements.push({ ...cloneDocument(layout.outgoing.image), x: r.x / slideWidth, y: r.y / slideHeight, width: r.width / slideWidth, height: r.height / slideHeight, rotation: 0, fit: 'cover', crop: { x: 0, y: 0, scale: 1 } });
		}
		const metadata = { ...cloneDocument(slide.metadata ?? {}), compositionFamily: layout.family };
		if (layout.outgoing && slides[index + 1]) metadata.bridgeToSlideId = slides[index + 1].id;
		else delete metadata.bridgeToSlideId;
		return { ...slide, metadata, elements };
	});
}

/** Findings of the narrative check on a composed strip. */
export function narrativeFindings(document: CarouselDocument): CompositionIssue[] {
	const beats = document.editorial?.beats ?? [];
	const issues: CompositionIssue[] = [];
	const photoSlides = new Map<string, number[]>();
	document.slides.forEach((slide, index) => {
		for (const element of slide.elements) {
			if (element.type !== 'image') continue;
			const reach = Math.ceil(element.x + element.width - 1e-6);
			for (let offset = Math.floor(element.x); offset < Math.max(reach, Math.floor(element.x) + 1); offset++) {
				const at = index + offset;
				if (at < 0 || at >= document.slides.length) continue;
				photoSlides.set(element.mediaId, [...(photoSlides.get(element.mediaId) ?? []), at]);
			}
		}
	});
	const placedCopy = new Set(document.slides.flatMap((slide) => slide.elements.filter(isTextElement).map((text) => text.editorial?.id).filter(Boolean)));
	const coveredBy = new Map<string, number[]>();
	for (const beat of beats) {
		const pages = new Set<number>();
		document.slides.forEach((slide, index) => {
			if (slide.elements.some((element) => isTextElement(element) && element.editorial?.beatId === beat.id)) pages.add(index);
		});
		for (const mediaId of beat.mediaIds) for (const index of photoSlides.get(mediaId) ?? []) pages.add(index);
		coveredBy.set(beat.id, [...pages].sort((a, b) => a - b));
		for (const copy of beat.copy) {
			if (copy.priority === 'essential' && !placedCopy.has(copy.id)) issues.push({ type: 'essential-copy-unplaced', beatId: beat.id, elementId: copy.id });
		}
	}
	document.slides.forEach((slide, index) => {
		for (const text of slide.elements.filter(isTextElement)) {
			const media = text.editorial?.describesMediaId;
			if (!media) continue;
			const seen = photoSlides.get(media) ?? [];
			if (!seen.some((at) => Math.abs(at - index) <= 1)) issues.push({ type: 'detached-caption', beatId: text.editorial?.beatId, elementId: text.id });
		}
	});
	for (const beat of beats) {
		const pages = coveredBy.get(beat.id) ?? [];
		if (pages.length === 0) {
			if (beat.priority === 'essential') issues.push({ type: 'uncovered-beat', beatId: beat.id });
			continue;
		}
		for (const dependency of beat.dependsOnBeatIds ?? []) {
			const before = coveredBy.get(dependency) ?? [];
			if (before.length === 0 || before.at(-1)! > pages[0]) issues.push({ type: 'missing-dependency', beatId: beat.id });
		}
	}
	return issues;
}

/**
 * Composes an outlined carousel in place: replaces its slides and sets `composition`.
 * Throws on a missing outline, bad sizes or locked elements, and `CarouselCompositionError`
 * (with the report) when no readable composition exists.
 */
export function composeCarousel(document: CarouselDocument, families: CarouselFontFamilies, options: ComposeOptions): CompositionReport {
	const beats = document.editorial?.beats;
	if (!beats) throw new Error('An editorial plan is required by the compositor');
	if (beats.length < 1 || beats.length > 20 || document.slides.length < 1 || document.slides.length > 20) {
		throw new Error('The editorial plan must contain 1–20 beats and the document 1–20 slides');
	}
	if (document.slides.some((slide) => slide.elements.some((element) => element.locked))) {
		throw new Error('Initial composition must not be applied to locked/manual layouts');
	}
	const pacing = options.pacing ?? 'sketchbook';
	const imageFlow = options.imageFlow ?? 'continuous';
	const paginateOptions = { maxSlides: options.maxSlides, pacing, imageFlow, mediaMap: options.mediaMap };
	const planned = paginateCarousel(document, paginateOptions);
	const limits = pacing === 'compact' ? [planned.report.spreadCount] : [...new Set([planned.report.spreadCount, Math.floor(planned.report.spreadCount / 2), 0])];
	const composer = new Composer(families, options.context, options.mediaMap, pacing, imageFlow);
	let lastReport: CompositionReport = { engineVersion, selectedVariants: [], omissions: [], issues: [], pacing: planned.report };
	for (const spreadLimit of limits) {
		const pagination = paginateCarousel(document, { ...paginateOptions, spreadLimit });
		const result = composeOnce(composer, pagination.slides, beats);
		const report: CompositionReport = { engineVersion, selectedVariants: [], omissions: [], issues: [], pacing: pagination.report };
		if (!result) {
			report.issues.push({ type: 'no-feasible-layout' });
			lastReport = report;
			continue;
		}
		const slides = buildSlides(pagination.slides, result.layouts, families);
		const composed: CarouselDocument = { ...document, slides };
		renumberZOrder(composed);
		for (const layout of result.layouts) {
			for (const item of layout.placed) if (item.kind === 'text') report.selectedVariants.push({ elementId: item.source.id, variantIndex: item.variantIndex });
			for (const text of layout.omitted) report.omissions.push({ elementId: text.id, beatId: text.editorial?.beatId, reason: 'editorial-balance' });
		}
		report.pacing = { ...pagination.report, spreadCount: slides.filter((slide) => slide.metadata?.pagination?.kind === 'spread-start' && slide.metadata.bridgeToSlideId).length };
		const findings = narrativeFindings(composed);
		if (findings.length > 0) {
			report.issues.push(...findings);
			throw new CarouselCompositionError(report);
		}
		document.slides = composed.slides;
		document.composition = report;
		return report;
	}
	throw new CarouselCompositionError(lastReport);
}
