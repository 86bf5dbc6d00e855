// The small copy of a photograph that a library tile shows. A preview read brings the
// whole file (up to 25 MiB, a 24-megapixel photo decodes to about 100 MB), so the page
// decodes it once, at tile size when the photo's size is known beforehand (a JPEG's
// header says it), and keeps only that re-encoded copy; the whole file and its decoded
// pixels are dropped as soon as the copy exists. Page thread.

import type { ImageSize } from './jpeg-size';

/** The longest edge, in CSS pixels, of the largest tile a grid draws. */
export const tilePreviewEdge = 320;

export interface TilePreviewCopy {
	copy: Blob;
	/** The photograph's own size, not the copy's. */
	width: number;
	height: number;
}

/** The copy's longest edge in device pixels: the tile edge at the screen's density (at most 2×). */
export function tilePreviewPixels(): number {
	const density = typeof devicePixelRatio === 'number' && devicePixelRatio > 0 ? devicePixelRatio : 1;
	return Math.round(tilePreviewEdge * Math.min(2, density));
}

// Formats that may carry transparency keep it in a PNG copy; everything else becomes JPEG.
const keepsTransparency = (mimeType: string) => /^image\/(png|webp|gif|avif|heic|tiff)/i.test(mimeType);

const scaledToEdge = (size: ImageSize, edge: number) => {
	const scale = Math.min(1, edge / Math.max(size.width, size.height));
	return { width: Math.max(1, Math.round(size.width * scale)), height: Math.max(1, Math.round(size.height * scale)) };
};

/** The photograph decoded once: straight to `target` when given, else at its own size. */
async function decode(file: Blob, target: ImageSize | undefined): Promise<ImageBitmap> {
	const turned: ImageBitmapOptions = { imageOrientation: 'from-image' };
	const options: ImageBitmapOptions = target
		? { ...turned, resizeWidth: target.width, resizeHeight: target.height, resizeQuality: 'high' }
		: turned;
	// Engines that predate the orientation option refuse it; they turn images by default.
	return createImageBitmap(file, options).catch(() => createImageBitmap(file));
}

/**
 * The photograph in `file` scaled so that its longest edge is at most `edge` pixels,
 * turned the way its orientation tag says. `size`, the photo's displayed size when known
 * before decoding, lets it be decoded straight to that scale. Resolves null when the page
 * cannot decode it (or has no canvas); never rejects.
 */
export async function makeTilePreviewCopy(file: Blob, edge: number, size?: ImageSize | null): Promise<TilePreviewCopy | null> {
	if (typeof createImageBitmap !== 'function' || typeof document === 'undefined') return null;
	let bitmap: ImageBitmap;
	try {
		bitmap = await decode(file, size ? scaledToEdge(size, edge) : undefined);
	} catch {
		return null;
	}
	const canvas = document.createElement('canvas');
	try {
		const width = size?.width ?? bitmap.width;
		const height = size?.height ?? bitmap.height;
		if (width === 0 || height === 0 || bitmap.width === 0 || bitmap.height === 0) return null;
		const scale = Math.min(1, edge / Math.max(width, height));
		canvas.width = Math.max(1, Math.round(width * scale));
		canvas.height = Math.max(1, Math.round(height * scale));
		const context = canvas.getContext('2d');
		if (!context) return null;
		context.imageSmoothingQuality = 'high';
		context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
		bitmap.close();
		const type = keepsTransparency(file.type) ? 'image/png' : 'image/jpeg';
		const copy = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, 0.85));
		return copy ? { copy, width, height } : null;
	} catch {
		return null;
	} finally {
		bitmap.close();
		// A canvas's pixels live until it is collected; a zero size frees them now.
		canvas.width = 0;
		canvas.height = 0;
	}
}
