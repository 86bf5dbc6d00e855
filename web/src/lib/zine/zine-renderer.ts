/**
 * Drawing zine pages on a canvas: photos cropped into their frames, texts set
 * in web fonts, page numbers; and the export that turns the drawn pages into
 * the print-sheet or reading-copy PDF and the folding guide, one page image
 * at a time. Runs on the page's main thread (canvas, images, fonts).
 */
import { frameRectOf, mergedSpreadOf, pagePhotoFrames, pageTextFrames, paperFormat, type Rect } from './page-layouts';
import { loadPrintFont } from './print-fonts';
import { layoutText, textScale } from './text-layout';
import { validateZineDocument, type ZineDocument, type ZinePhoto, type ZineText } from './zine-document';
import { assembleZinePdf, foldingGuidePdf } from './zine-pdf';
import {
	canvasFont,
	canvasSizeOf,
	mediaImageUrl,
	neededPixelWidth,
	pageNumberPlacement,
	placeImage,
	showsPageNumber,
	type ExportMode,
	type ZineMedia,
	type ZineMediaMap
} from './zine-print';

/** Shrinks a canvas so its pixels are released at once rather than when it is collected. */
export function releaseCanvas(canvas: HTMLCanvasElement): void {
	canvas.width = 1;
	canvas.height = 1;
}

function loadImage(url: string): Promise<HTMLImageElement> {
	const image = new Image();
	image.crossOrigin = 'anonymous';
	image.decoding = 'async';
	image.src = url;
	return image.decode().then(() => image);
}

export type FallbackListener = (mediaId: string, url: string) => void;

export class ZinePageRenderer {
	#lastImage: { url: string; image: HTMLImageElement } | null = null;

	constructor(
		private readonly mediaById: ZineMediaMap,
		private readonly onFallback?: FallbackListener,
		private readonly mode: 'print' | 'screen' = 'print',
		private readonly now: () => number = Date.now
	) {}

	async #image(url: string): Promise<HTMLImageElement> {
		if (this.#lastImage?.url === url) return this.#lastImage.image;
		// Only one decoded photo is kept: at 300 dpi a page's photos are the memory.
		this.#lastImage = null;
		const image = await loadImage(url);
		this.#lastImage = { url, image };
		return image;
	}

	async #drawPhoto(context: CanvasRenderingContext2D, photo: ZinePhoto, rect: Rect, dpi: number): Promise<void> {
		let media: ZineMedia | undefined = this.mediaById[photo.mediaId];
		const replacement = media?.temporaryReplacement;
		const original = replacement?.original;
		const neededFor = (candidate: ZineMedia | undefined) => neededPixelWidth(rect, candidate, photo.fit, dpi);
		if (replacement && replacement.expiresAt <= this.now()) {
			media = original;
			this.onFallback?.(photo.mediaId, mediaImageUrl(original, neededFor(original), this.mode));
		}
		const url = mediaImageUrl(media, neededFor(media), this.mode);
		if (!url) throw new Error('A placed photo is unavailable. Wait for uploads to finish.');
		let image: HTMLImageElement;
		try {
			image = await this.#image(url);
		} catch (error) {
			const live = media?.temporaryReplacement;
			const fallbackUrl = live ? mediaImageUrl(live.original, neededFor(live.original), this.mode) : '';
			if (!live || !fallbackUrl || fallbackUrl === url) throw error instanceof Error ? error : new Error(String(error));
			this.onFallback?.(photo.mediaId, fallbackUrl);
			image = await this.#image(fallbackUrl);
		}
		const drawn = placeImage(rect, image.naturalWidth, image.naturalHeight, photo);
		context.save();
		context.beginPath();
		context.rect(rect.x, rect.y, rect.w, rect.h);
		context.clip();
		context.drawImage(image, drawn.x, drawn.y, drawn.w, drawn.h);
		context.restore();
	}

	async #drawText(context: CanvasRenderingContext2D, text: ZineText, frame: Rect, pageIndex: number): Promise<void> {
		await loadPrintFont(text.font, text.text);
		const layout = layoutText(text, frame);
		if (layout.overflow) throw new Error(`Text on page ${pageIndex + 1} does not fit. Shorten it or reduce the font size.`);
		context.save();
		context.scale(1 / textScale, 1 / textScale);
		context.font = canvasFont(text.font, layout.size * textScale);
		context.fillStyle = '#222';
		context.textAlign = text.align === 'center' ? 'center' : 'left';
		context.textBaseline = 'alphabetic';
		for (const line of layout.lines) context.fillText(line.text, line.x * textScale, line.y * textScale);
		context.restore();
	}

	/**
	 * Draws page i at the dpi and returns its canvas. Fails with the first
	 * photo, font or text failure; the canvas is released first.
	 */
	async render(document: ZineDocument, pageIndex: number, dpi: number): Promise<HTMLCanvasElement> {
		const format = paperFormat(document);
		const { pageWidth: width, pageHeight: height } = format;
		const canvas = globalThis.document.createElement('canvas');
		const size = canvasSizeOf(format, dpi);
		canvas.width = size.width;
		canvas.height = size.height;
		try {
			const context = canvas.getContext('2d', { alpha: false });
			if (!context) throw new Error('Unable to prepare the print canvas');
			context.scale(size.width / width, size.height / height);
			context.fillStyle = '#fff';
			context.fillRect(0, 0, width, height);
			const page = document.pages[pageIndex];
			const merged = mergedSpreadOf(document, pageIndex);
			if (merged) {
				const photo = merged.slot as ZinePhoto | null;
				if (photo) {
					context.save();
					context.translate(-merged.side * width, 0);
					const spread = { x: 0, y: 0, w: 2 * width, h: height };
					await this.#drawPhoto(context, photo, frameRectOf(photo, spread, 2 * width, height), dpi);
					context.restore();
				}
			} else {
				const frames = pagePhotoFrames(page, width, height, document.margin);
				for (const [slot, photo] of page.slots.entries())
					if (photo && frames[slot]) await this.#drawPhoto(context, photo, frameRectOf(photo, frames[slot], width, height), dpi);
				const textFrames = pageTextFrames(page, width, height);
				for (const [index, text] of (page.texts ?? []).entries())
					if (text.text.trim() && textFrames[index]) await this.#drawText(context, text, frameRectOf(text, textFrames[index], width, height), pageIndex);
			}
			if (showsPageNumber(document, pageIndex)) {
				const number = pageNumberPlacement(format, document.margin);
				context.font = `${number.size}px sans-serif`;
				context.fillStyle = '#333';
				context.textAlign = 'right';
				context.fillText(String(pageIndex + 1), number.x, number.y);
			}
			return canvas;
		} catch (error) {
			releaseCanvas(canvas);
			throw error;
		}
	}
}

function encodeJpeg(canvas: HTMLCanvasElement): Promise<Uint8Array> {
	return new Promise((resolve, reject) => {
		canvas.toBlob(
			(blob) => {
				if (!blob) return reject(new Error('Unable to encode page'));
				blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), () => reject(new Error('Unable to encode page')));
			},
			'image/jpeg',
			0.96
		);
	});
}

/**
 * The zine as print sheets ("booklet") or a reading copy ("reader") at the
 * dpi, and its folding guide. Pages are drawn one at a time and released
 * after encoding; progress is reported after every PDF page. Fails with the
 * first failure of the document, a page or the encoder.
 */
export async function exportZine(
	document: ZineDocument,
	title: string,
	mediaById: ZineMediaMap,
	mode: ExportMode,
	dpi: number,
	onProgress?: (fraction: number) => void,
	onFallback?: FallbackListener
): Promise<{ pdf: Uint8Array; guide: Uint8Array }> {
	const checked = validateZineDocument(document);
	const renderer = new ZinePageRenderer(mediaById, onFallback, 'print');
	const pdf = await assembleZinePdf({
		document: checked,
		title,
		mode,
		onProgress,
		renderPage: async (pageIndex) => {
			const canvas = await renderer.render(checked, pageIndex, dpi);
			try {
				return await encodeJpeg(canvas);
			} finally {
				releaseCanvas(canvas);
			}
		}
	});
	const guide = await foldingGuidePdf(checked, mode, title);
	return { pdf, guide };
}

/** Offers the bytes as a PDF download under the file name (the desktop asks where to save it). */
export function downloadPdf(bytes: Uint8Array, fileName: string): void {
	const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'application/pdf' }));
	const link = globalThis.document.createElement('a');
	link.href = url;
	link.download = fileName;
	link.rel = 'noopener';
	globalThis.document.body.append(link);
	link.click();
	link.remove();
	setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
