// The carousel document: a strip of 1080 × 1350 slides holding image and text elements,
// with its colours, fonts and the invariants every edit keeps (one strip-wide z-order).
// Pure data and helpers; no DOM, no Svelte. Any thread.

import { nanoid } from 'nanoid';

export const slideWidth = 1080;
export const slideHeight = 1350;
export const maxCarouselSlides = 20;

export type ColorName = 'paper' | 'dark';
export type SlideColor = ColorName | `#${string}`;

export const paperHex = '#f6f3ec';
export const darkHex = '#141414';

export interface CarouselBox {
	x: number;
	y: number;
	width: number;
	height: number;
	rotation: number;
	zIndex: number;
}

export interface CarouselCrop {
	x: number;
	y: number;
	scale: number;
}

export interface ImageElement extends CarouselBox {
	id: string;
	type: 'image';
	mediaId: string;
	fit: 'cover' | 'contain';
	crop: CarouselCrop;
	opacity: number;
	locked?: boolean;
}

export type TextFontFamily = 'editorial-serif' | 'editorial-sans';
export type TextPriority = 'essential' | 'supporting' | 'optional';

export interface TextStyle {
	fontFamily: TextFontFamily;
	fontWeight: number;
	fontStyle: 'normal' | 'italic';
	fontSize: number;
	lineHeight: number;
	textAlign: 'left' | 'center' | 'right';
	color: ColorName;
	padding: number;
	backgroundColor?: ColorName;
}

export interface TextEditorial {
	id: string;
	role: 'headline' | 'annotation';
	beatId?: string;
	priority: TextPriority;
	variants?: string[];
	describesMediaId?: string;
}

export interface TextElement extends CarouselBox {
	id: string;
	type: 'text';
	text: string;
	style: TextStyle;
	editorial?: TextEditorial;
	locked?: boolean;
}

export type CarouselElement = ImageElement | TextElement;

export type PaginationKind = 'text' | 'image' | 'spread-start' | 'spread-continuation';

export interface SlideMetadata {
	beatId?: string;
	altText?: string;
	captionNote?: string;
	bridgeToSlideId?: string;
	compositionFamily?: string;
	pagination?: { sourceSlideId: string; pageIndex: number; kind: PaginationKind; spreadImageId?: string };
}

export interface CarouselSlide {
	id: string;
	role: string;
	background: { type: 'solid'; color: SlideColor };
	metadata?: SlideMetadata;
	elements: CarouselElement[];
}

export interface EditorialBeat {
	id: string;
	role: string;
	mediaIds: string[];
	transition?: string;
	priority?: string;
	copy: Array<{ id: string; priority?: string }>;
	dependsOnBeatIds?: string[];
}

export type FontKey =
	| 'instrument-serif'
	| 'newsreader'
	| 'source-serif-4'
	| 'inter'
	| 'fraunces'
	| 'playfair-display'
	| 'dm-serif-display'
	| 'bricolage-grotesque'
	| 'eb-garamond'
	| 'ibm-plex-mono';

export interface CarouselDesign {
	backgroundPalette: ColorName[];
	textColorPalette: ColorName[];
	accentColor: ColorName;
	fontFamily: TextFontFamily;
	defaultTextAlign: 'left' | 'center' | 'right';
	fonts?: { headline: FontKey; body: FontKey };
}

export interface CarouselDocument {
	version: number;
	aspectRatio: '4:5';
	width: number;
	height: number;
	design: CarouselDesign;
	editorial?: { angle: string; beats: EditorialBeat[] };
	showEndBranding?: boolean;
	composition?: unknown;
	slides: CarouselSlide[];
}

/** What the carousel needs to know of a media item: its size and where to load it. */
export interface CarouselMedia {
	id: string;
	width: number;
	height: number;
	url?: string;
	thumbnailUrl?: string;
	srcset?: Array<{ width: number; url: string }>;
}

export type MediaMap = ReadonlyMap<string, CarouselMedia>;

/** The CSS families "editorial-serif" and "editorial-sans" draw in. */
export interface CarouselFontFamilies {
	serif: string;
	sans: string;
}

export const defaultDesign = (): CarouselDesign => ({
	backgroundPalette: ['paper', 'dark'],
	textColorPalette: ['dark', 'paper'],
	accentColor: 'dark',
	fontFamily: 'editorial-serif',
	defaultTextAlign: 'left'
});

export const newCarouselId = (): string => nanoid(21);

export function emptyCarousel(): CarouselDocument {
	return {
		version: 1,
		aspectRatio: '4:5',
		width: slideWidth,
		height: slideHeight,
		design: defaultDesign(),
		slides: [{ id: newCarouselId(), role: 'cover', background: { type: 'solid', color: 'paper' }, elements: [] }]
	};
}

// ---- colours ----

const hexPattern = /^#[0-9a-f]{6}$/i;

export function isHexColor(value: unknown): value is `#${string}` {
	return typeof value === 'string' && hexPattern.test(value);
}

export function hexOf(color: SlideColor): string {
	if (color === 'paper') return paperHex;
	if (color === 'dark') return darkHex;
	return color.toLowerCase();
}

/** A colour as stored: lower-case hex, or the name when it equals paper or dark. */
export function storedColor(color: string): SlideColor | undefined {
	if (color === 'paper' || color === 'dark') return color;
	if (!isHexColor(color)) return undefined;
	const lower = color.toLowerCase();
	if (lower === paperHex) return 'paper';
	if (lower === darkHex) return 'dark';
	return lower as `#${string}`;
}

function channel(value: number): number {
	const c = value / 255;
	return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(hex: string): number {
	const n = Number.parseInt(hex.slice(1), 16);
	return 0.2126 * channel((n >> 16) & 255) + 0.7152 * channel((n >> 8) & 255) + 0.0722 * channel(n & 255);
}

/** WCAG contrast ratio of two "#rrggbb" colours (1 to 21). */
export function contrastRatio(a: string, b: string): number {
	const la = relativeLuminance(a);
	const lb = relativeLuminance(b);
	return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** The text colour for a background: the more contrasting of paper and dark; a tie reads dark. */
export function textColorFor(background: SlideColor): ColorName {
	const hex = hexOf(background);
	return contrastRatio(hex, paperHex) > contrastRatio(hex, darkHex) ? 'paper' : 'dark';
}

export const oppositeColor = (color: ColorName): ColorName => (color === 'paper' ? 'dark' : 'paper');

// ---- fonts ----

export interface CarouselFont {
	key: FontKey;
	family: string;
	fallback: 'serif' | 'sans-serif' | 'monospace';
	weights: number[];
	italic: boolean;
	uses: Array<'headline' | 'body'>;
}

export const carouselFonts: readonly CarouselFont[] = [
	{ key: 'instrument-serif', family: 'Instrument Serif', fallback: 'serif', weights: [400], italic: true, uses: ['headline'] },
	{ key: 'newsreader', family: 'Newsreader', fallback: 'serif', weights: [400, 700], italic: true, uses: ['headline', 'body'] },
	{ key: 'source-serif-4', family: 'Source Serif 4', fallback: 'serif', weights: [400, 700], italic: true, uses: ['headline', 'body'] },
	{ key: 'inter', family: 'Inter', fallback: 'sans-serif', weights: [400, 700], italic: true, uses: ['headline', 'body'] },
	{ key: 'fraunces', family: 'Fraunces', fallback: 'serif', weights: [400, 700], italic: true, uses: ['headline'] },
	{ key: 'playfair-display', family: 'Playfair Display', fallback: 'serif', weights: [400, 700], italic: true, uses: ['headline'] },
	{ key: 'dm-serif-display', family: 'DM Serif Display', fallback: 'serif', weights: [400], italic: true, uses: ['headline'] },
	{ key: 'bricolage-grotesque', family: 'Bricolage Grotesque', fallback: 'sans-serif', weights: [400, 700], italic: false, uses: ['headline'] },
	{ key: 'eb-garamond', family: 'EB Garamond', fallback: 'serif', weights: [400, 700], italic: true, uses: ['body'] },
	{ key: 'ibm-plex-mono', family: 'IBM Plex Mono', fallback: 'monospace', weights: [400, 700], italic: true, uses: ['body'] }
];

export const defaultFonts = { headline: 'instrument-serif', body: 'newsreader' } as const satisfies { headline: FontKey; body: FontKey };

export function carouselFont(key: FontKey): CarouselFont {
	return carouselFonts.find((font) => font.key === key) ?? carouselFonts[0];
}

/** A CSS font-family list for a font key: the family quoted, then its fallback. */
export function cssFamilyOf(key: FontKey): string {
	const font = carouselFont(key);
	return `"${font.family}", ${font.fallback}`;
}

/**
 * The CSS families of the two editorial roles. With chosen fonts they are the headline and
 * body fonts; older documents follow the page's accent and body variables (a placeholder
 * name counts as unset, and each falls back to the other).
 */
export function fontFamiliesOf(design: CarouselDesign, cssVariables: { accent?: string; body?: string } = {}): CarouselFontFamilies {
	if (design.fonts) return { serif: cssFamilyOf(design.fonts.headline), sans: cssFamilyOf(design.fonts.body) };
	const usable = (value: string | undefined, placeholder: string) => {
		const trimmed = value?.trim();
		return trimmed && trimmed.replace(/["']/g, '') !== placeholder ? trimmed : undefined;
	};
	const accent = usable(cssVariables.accent, 'Accent');
	const body = usable(cssVariables.body, 'Body');
	return { serif: accent ?? body ?? 'serif', sans: body ?? accent ?? 'sans-serif' };
}

// ---- strip-wide helpers ----

export function allElements(document: CarouselDocument): Array<{ element: CarouselElement; slideIndex: number }> {
	return document.slides.flatMap((slide, slideIndex) => slide.elements.map((element) => ({ element, slideIndex })));
}

/** Renumbers z-order 0..n−1 across the strip, keeping the present order (stable). */
export function renumberZOrder(document: CarouselDocument): void {
	const ordered = allElements(document)
		.map((entry, position) => ({ ...entry, position }))
		.sort((a, b) => a.element.zIndex - b.element.zIndex || a.position - b.position);
	ordered.forEach((entry, index) => {
		entry.element.zIndex = index;
	});
}

export const cloneDocument = <T>(value: T): T => structuredClone(value);

export const isTextElement = (element: CarouselElement): element is TextElement => element.type === 'text';
export const isImageElement = (element: CarouselElement): element is ImageElement => element.type === 'image';

// ---- loading ----

const darkNames = new Set(['dark', 'brand-red', 'brand-blue']);
const mapOldName = (value: unknown): ColorName => (typeof value === 'string' && darkNames.has(value) ? 'dark' : 'paper');

/**
 * A stored document brought to the present rules: default palettes, old colour names mapped
 * to paper or dark, text colours following their backgrounds, z-order renumbered.
 * Throws "Unsupported carousel document version: {v}" for any version but 1.
 */
export function normalizeCarousel(input: CarouselDocument): CarouselDocument {
	if (input.version !== 1) throw new Error(`Unsupported carousel document version: ${String(input.version)}`);
	const document = cloneDocument(input);
	const design = { ...defaultDesign(), ...document.design };
	design.backgroundPalette = ['paper', 'dark'];
	design.textColorPalette = ['dark', 'paper'];
	design.accentColor = mapOldName(design.accentColor);
	document.design = design;
	for (const slide of document.slides) {
		const color = slide.background?.color as string | undefined;
		const stored = color !== undefined ? storedColor(color) : undefined;
		slide.background = { type: 'solid', color: stored ?? mapOldName(color) };
		const textColor = textColorFor(slide.background.color);
		for (const element of slide.elements) {
			if (!isTextElement(element)) continue;
			if (element.style.backgroundColor !== undefined) element.style.backgroundColor = mapOldName(element.style.backgroundColor);
			element.style.color = element.style.backgroundColor ? oppositeColor(element.style.backgroundColor) : textColor;
		}
	}
	renumberZOrder(document);
	return document;
}

/** Sets a slide's background and lets its texts follow. */
export function applySlideBackground(slide: CarouselSlide, color: SlideColor): void {
	slide.background = { type: 'solid', color };
	const textColor = textColorFor(color);
	for (const element of slide.elements) {
		if (isTextElement(element)) element.style.color = element.style.backgroundColor ? oppositeColor(element.style.backgroundColor) : textColor;
	}
}
