// The page's side of rendering and export: canvases, images loaded cross-origin (the
// canvas could not be read back otherwise), fonts, and the download of the finished ZIP
// (the desktop shell saves downloads through its save dialog). Page thread.

import { isImageElement, type CarouselDocument, type CarouselMedia, type MediaMap } from './document';
import type { DrawContext, DrawableImage } from './draw';
import type { CarouselEditorPlatform } from './carousel-editor.svelte';
import type { ExportPlatform } from './export';
import { loadCarouselFonts } from './fonts';

/** Loads an image for canvas drawing; rejects when it fails or the signal aborts. */
export function loadCanvasImage(url: string, signal?: AbortSignal): Promise<DrawableImage> {
	return new Promise((resolve, reject) => {
		const image = new Image();
		image.crossOrigin = 'anonymous';
		image.decoding = 'async';
		const onAbort = () => {
			image.src = '';
			reject(new Error('Export cancelled'));
		};
		signal?.addEventListener('abort', onAbort, { once: true });
		image.onload = () => {
			signal?.removeEventListener('abort', onAbort);
			resolve({ source: image, width: image.naturalWidth, height: image.naturalHeight });
		};
		image.onerror = () => {
			signal?.removeEventListener('abort', onAbort);
			reject(new Error(`Image could not be loaded: ${url}`));
		};
		image.src = url;
	});
}

const learnedSizes = new Map<string, Promise<{ width: number; height: number } | null>>();

/** Fills in media sizes the map does not know by loading each address once. */
export async function learnMediaSizes(document: CarouselDocument, mediaMap: Map<string, CarouselMedia>, signal?: AbortSignal): Promise<void> {
	const used = new Set(document.slides.flatMap((slide) => slide.elements.filter(isImageElement).map((image) => image.mediaId)));
	await Promise.all(
		[...used].map(async (id) => {
			const media = mediaMap.get(id);
			const url = media?.url ?? media?.thumbnailUrl;
			if (!media || !url || (media.width > 0 && media.height > 0)) return;
			let size = learnedSizes.get(url);
			if (!size) {
				size = loadCanvasImage(url, signal).then(
					(image) => ({ width: image.width, height: image.height }),
					() => null
				);
				learnedSizes.set(url, size);
			}
			const known = await size;
			if (known) mediaMap.set(id, { ...media, ...known });
		})
	);
}

export function createSlideCanvas(): { canvas: HTMLCanvasElement; context: DrawContext } {
	const canvas = document.createElement('canvas');
	canvas.width = 1080;
	canvas.height = 1350;
	const context = canvas.getContext('2d');
	if (!context) throw new Error('Canvas is not available');
	return { canvas, context: context as unknown as DrawContext };
}

function pngOf(canvas: HTMLCanvasElement): Promise<Uint8Array> {
	return new Promise((resolve, reject) => {
		canvas.toBlob((blob) => {
			if (!blob) return reject(new Error('PNG encoding failed'));
			blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), reject);
		}, 'image/png');
	});
}

export function browserExportPlatform(options: { fontOrigin?: string } = {}): ExportPlatform {
	return {
		async prepare(document, mediaMap, signal) {
			if (mediaMap instanceof Map) await learnMediaSizes(document, mediaMap as Map<string, CarouselMedia>, signal);
			const fonts = await loadCarouselFonts(document, { origin: options.fontOrigin });
			return { fonts, context: createSlideCanvas().context };
		},
		loadImage: loadCanvasImage,
		releaseImage(image) {
			if (image.source instanceof HTMLImageElement) image.source.src = '';
		},
		async renderPng(draw) {
			const { canvas, context } = createSlideCanvas();
			draw(context);
			return pngOf(canvas);
		},
		save(bytes, fileName) {
			const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'application/zip' }));
			const link = document.createElement('a');
			link.href = url;
			link.download = fileName;
			document.body.append(link);
			link.click();
			link.remove();
			setTimeout(() => URL.revokeObjectURL(url), 60_000);
		}
	};
}

/** The editor's page side: this page's fonts, canvases and images. */
export function browserEditorPlatform(): CarouselEditorPlatform {
	return {
		loadFonts: (document_) => loadCarouselFonts(document_),
		learnMediaSizes,
		loadImage: (url) => loadCanvasImage(url),
		measureContext: () => createSlideCanvas().context,
		cssFontVariables() {
			const style = getComputedStyle(document.documentElement);
			return { accent: style.getPropertyValue('--ff-accent'), body: style.getPropertyValue('--ff-body') };
		},
		// Sharp on high-density screens without loading more than the strip can show.
		previewWidth: () => Math.min(1, 0.4 * Math.min(2, window.devicePixelRatio || 1)),
		exportPlatform: () => browserExportPlatform()
	};
}

export type { MediaMap };
