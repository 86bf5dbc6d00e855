// Exporting a carousel as one ZIP: every slide rendered to a 1080 × 1350 PNG, a manifest
// and a caption text, all in a folder named after the story. Rendering, image loading and
// saving come from a platform object (canvas and download in the page, fakes in tests), so
// the archive is assembled the same way everywhere. Cancellable at every step.

import JSZip from 'jszip';
import {
	isImageElement,
	isTextElement,
	slideHeight,
	slideWidth,
	type CarouselDocument,
	type CarouselFontFamilies,
	type CarouselMedia,
	type MediaMap
} from './document';
import { drawSlide, elementsOnSlide, type DrawContext, type DrawableImage } from './draw';
import { pictureRect, polygonOnSlide, stripBox, visiblePolygon } from './geometry';
import { carouselIssues, isBlockingIssue } from './issues';
import type { TextMeasureContext } from './measure';

export const exportCancelledText = 'Export cancelled';
export const pngEncodingFailedText = 'PNG encoding failed';
const maxFolderStem = 60;

export type ExportProgress = { phase: 'rendering'; current: number; total: number } | { phase: 'zipping' } | { phase: 'saving' };

export interface ExportPlatform {
	/** Learns missing media sizes and loads the fonts; says which families loaded. */
	prepare(document: CarouselDocument, mediaMap: MediaMap, signal?: AbortSignal): Promise<{ fonts: Record<string, boolean>; context: TextMeasureContext }>;
	loadImage(url: string, signal?: AbortSignal): Promise<DrawableImage>;
	releaseImage?(image: DrawableImage): void;
	/** Draws on a fresh 1080 × 1350 canvas and encodes it as PNG. */
	renderPng(draw: (context: DrawContext) => void): Promise<Uint8Array>;
	save(bytes: Uint8Array, fileName: string): Promise<void> | void;
	now?(): Date;
}

export interface ExportCarouselOptions {
	document: CarouselDocument;
	mediaMap: MediaMap;
	storyId: string;
	storyTitle: string;
	fontFamilies: CarouselFontFamilies;
	platform: ExportPlatform;
	signal?: AbortSignal;
	onprogress?: (progress: ExportProgress) => void;
}

/** "Élan Vital!" → "elan-vital-instagram"; at most 60 characters before the suffix, never ending in "-". */
export function exportFolderName(title: string): string {
	const trim = (text: string) => text.replace(/^-+|-+$/g, '');
	const stem = trim(trim(
		title
			.toLowerCase()
			.normalize('NFD')
			.replace(/\p{M}/gu, '')
			.replace(/[^a-z0-9]+/g, '-')
	).slice(0, maxFolderStem));
	return `${stem || 'instagram-carousel'}-instagram`;
}

export const slideFileName = (index: number) => `slide-${String(index + 1).padStart(2, '0')}.png`;

/** The media drawn on each slide (from any slide of the strip), in drawing order, once each. */
export function mediaIdsBySlide(document: CarouselDocument, mediaMap: MediaMap): string[][] {
	return document.slides.map((_, index) => [
		...new Set(
			elementsOnSlide(document, index, mediaMap)
				.map(({ element }) => element)
				.filter(isImageElement)
				.map((image) => image.mediaId)
		)
	]);
}

export function buildManifest(document: CarouselDocument, options: { storyId: string; exportedAt: Date; mediaMap: MediaMap }): string {
	const files = document.slides.map((_, index) => slideFileName(index));
	const media = mediaIdsBySlide(document, options.mediaMap);
	const manifest = {
		storyId: options.storyId,
		exportedAt: options.exportedAt.toISOString(),
		width: slideWidth,
		height: slideHeight,
		aspectRatio: document.aspectRatio,
		slides: files,
		editorialAngle: document.editorial?.angle ?? null,
		composition: document.composition ?? null,
		content: document.slides.map((slide, index) => ({
			file: files[index],
			text: slide.elements.filter(isTextElement).map((text) => text.text).filter((text) => text.trim() !== ''),
			altText: slide.metadata?.altText ?? null,
			captionNote: slide.metadata?.captionNote ?? null,
			mediaIds: media[index]
		}))
	};
	return JSON.stringify(manifest, null, 2);
}

export function buildCaptions(document: CarouselDocument): string {
	return document.slides
		.map((slide, index) => {
			const lines = [`Slide ${index + 1}`];
			for (const text of slide.elements.filter(isTextElement)) if (text.text.trim() !== '') lines.push(text.text);
			if (slide.metadata?.altText) lines.push(`Alt text: ${slide.metadata.altText}`);
			return lines.join('\n');
		})
		.join('\n\n');
}

/** The archive: "{folder}/slide-NN.png" for each slide, then the manifest and the captions. */
export async function assembleCarouselZip(folder: string, slides: readonly Uint8Array[], manifest: string, captions: string): Promise<Uint8Array> {
	const zip = new JSZip();
	// Only the files: readers make the folder themselves, and the entry list stays exact.
	const plain = { createFolders: false };
	slides.forEach((png, index) => zip.file(`${folder}/${slideFileName(index)}`, png, plain));
	zip.file(`${folder}/manifest.json`, manifest, plain);
	zip.file(`${folder}/captions.txt`, captions, plain);
	return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

/** The address to load for a media drawn at most `width` pixels wide: the smallest big enough rendition. */
export function sourceFor(media: CarouselMedia, width: number): string | undefined {
	const sizes = [...(media.srcset ?? [])].sort((a, b) => a.width - b.width);
	return sizes.find((size) => size.width >= width)?.url ?? sizes.at(-1)?.url ?? media.url ?? media.thumbnailUrl;
}

function checkCancelled(signal: AbortSignal | undefined): void {
	if (signal?.aborted) throw new Error(exportCancelledText);
}

/**
 * Renders, packs and saves the carousel as "{folder}.zip". Throws "Export cancelled" when the
 * signal aborts, "Resolve export issues first: {types}" on missing media or fonts, "Missing
 * media for export: {id}" and "PNG encoding failed".
 */
export async function exportCarousel(options: ExportCarouselOptions): Promise<{ fileName: string; bytes: Uint8Array }> {
	const { document, mediaMap, platform, signal, fontFamilies } = options;
	checkCancelled(signal);
	const { fonts, context } = await platform.prepare(document, mediaMap, signal);
	checkCancelled(signal);
	const blocking = carouselIssues({ document, mediaMap, fonts, fontFamilies, context }).filter(isBlockingIssue);
	if (blocking.length > 0) throw new Error(`Resolve export issues first: ${[...new Set(blocking.map((issue) => issue.type))].join(', ')}`);
	const folder = exportFolderName(options.storyTitle);

	// Where each image is needed, and how wide it is drawn, so each loads once at a sufficient size.
	const needs = new Map<string, { first: number; last: number; width: number; media: CarouselMedia }>();
	document.slides.forEach((slide, owner) => {
		for (const element of slide.elements) {
			if (!isImageElement(element)) continue;
			const polygon = visiblePolygon(element, owner, mediaMap);
			if (!polygon) continue;
			const media = mediaMap.get(element.mediaId);
			if (!media) throw new Error(`Missing media for export: ${element.mediaId}`);
			const touched = document.slides.map((_, index) => index).filter((index) => polygonOnSlide(polygon, index));
			if (touched.length === 0) continue;
			const box = stripBox(element, owner);
			const width = media.width > 0 && media.height > 0 ? pictureRect(box, element, media).width : box.width;
			const need = needs.get(element.mediaId) ?? { first: touched[0], last: touched.at(-1)!, width: 0, media };
			need.first = Math.min(need.first, touched[0]);
			need.last = Math.max(need.last, touched.at(-1)!);
			need.width = Math.max(need.width, width);
			needs.set(element.mediaId, need);
		}
	});

	const loaded = new Map<string, DrawableImage>();
	const pngs: Uint8Array[] = [];
	const total = document.slides.length;
	try {
		for (let index = 0; index < total; index++) {
			checkCancelled(signal);
			for (const [mediaId, need] of needs) {
				if (need.first !== index || loaded.has(mediaId)) continue;
				const url = sourceFor(need.media, need.width);
				if (!url) throw new Error(`Missing media for export: ${mediaId}`);
				loaded.set(mediaId, await platform.loadImage(url, signal));
				checkCancelled(signal);
			}
			let png: Uint8Array;
			try {
				png = await platform.renderPng((canvas) => drawSlide(canvas, document, index, { images: loaded, mediaMap, families: fontFamilies }));
			} catch {
				throw new Error(pngEncodingFailedText);
			}
			pngs.push(png);
			options.onprogress?.({ phase: 'rendering', current: index + 1, total });
			for (const [mediaId, need] of needs) {
				if (need.last !== index) continue;
				const image = loaded.get(mediaId);
				if (image) platform.releaseImage?.(image);
				loaded.delete(mediaId);
			}
		}
	} finally {
		for (const image of loaded.values()) platform.releaseImage?.(image);
	}
	checkCancelled(signal);
	options.onprogress?.({ phase: 'zipping' });
	const manifest = buildManifest(document, { storyId: options.storyId, exportedAt: platform.now?.() ?? new Date(), mediaMap });
	const bytes = await assembleCarouselZip(folder, pngs, manifest, buildCaptions(document));
	checkCancelled(signal);
	options.onprogress?.({ phase: 'saving' });
	const fileName = `${folder}.zip`;
	await platform.save(bytes, fileName);
	return { fileName, bytes };
}
