/**
 * Whether a chosen file shows the same photograph as a library original: a
 * perceptual fingerprint of a 32 × 32 grey thumbnail (the low frequencies of
 * its cosine transform, one bit each), the distance between two of them, and
 * file names compared the way people rename files. The pure parts run
 * anywhere; `photoFingerprint` and the comparer need a DOM (canvas, images).
 */
import { mediaImageUrl, type ZineMedia } from './zine-print';

export const fingerprintSide = 32;
const lowFrequencies = 8;
/** Below this grey variance an image is too flat to tell apart from another. */
export const minimumVariance = 16;
/** From this many differing bits on, two photographs count as different. */
export const differentBits = 18;
export const maximumAspectFactor = 1.08;
export const comparisonTimeoutMs = 5000;
const cachedOriginals = 32;

export interface PhotoFingerprint {
	/** 63 characters "0"/"1": the 8 × 8 lowest frequencies row by row, without the constant term. */
	bits: string;
	/** Width over height of the image the fingerprint was taken from. */
	aspect: number;
}

export type ImageComparison = 'similar' | 'different' | 'unavailable';

export interface PhotoComparison {
	image: ImageComparison;
	filenameMatches: boolean;
	originalUrl: string;
	originalFilename: string;
}

export const comparisonTexts = {
	different: 'This may be a different photograph.',
	unavailable: 'We couldn’t compare these photographs. Please check them before continuing.',
	namesDiffer: 'The photographs look similar, but their filenames differ.',
	namesAlsoDiffer: 'The filenames also differ.',
	original: 'Original',
	replacement: 'Replacement',
	originalUnavailable: 'Original preview unavailable',
	note: 'Crops and edits can affect this check. You can still use the selected file.'
} as const;

export const timedOutMessage = 'Photo comparison timed out';
export const originalPhotographName = 'Original photograph';

const cosines: number[][] = Array.from({ length: lowFrequencies }, (_, k) =>
	Array.from({ length: fingerprintSide }, (_, n) => Math.cos(((2 * n + 1) * k * Math.PI) / (2 * fingerprintSide)))
);

/**
 * The fingerprint of 32 × 32 grey values (row by row) of an image with the
 * given aspect ratio; null when the values vary too little to mean anything.
 * Fails when the values are not 32 × 32.
 */
export function fingerprintFromGrey(grey: ArrayLike<number>, aspect: number): PhotoFingerprint | null {
	const count = fingerprintSide * fingerprintSide;
	if (grey.length !== count) throw new Error('A fingerprint needs 32 × 32 grey values.');
	let sum = 0;
	for (let i = 0; i < count; i += 1) sum += grey[i];
	const mean = sum / count;
	let squares = 0;
	for (let i = 0; i < count; i += 1) squares += (grey[i] - mean) ** 2;
	if (squares / count < minimumVariance) return null;
	// Separable transform: columns first for the low row frequencies, then rows.
	const partial: number[][] = Array.from({ length: lowFrequencies }, () => new Array<number>(fingerprintSide).fill(0));
	for (let ky = 0; ky < lowFrequencies; ky += 1)
		for (let y = 0; y < fingerprintSide; y += 1) {
			const weight = cosines[ky][y];
			for (let x = 0; x < fingerprintSide; x += 1) partial[ky][x] += weight * grey[y * fingerprintSide + x];
		}
	const values: number[] = [];
	for (let ky = 0; ky < lowFrequencies; ky += 1)
		for (let kx = 0; kx < lowFrequencies; kx += 1) {
			if (ky === 0 && kx === 0) continue;
			let value = 0;
			for (let x = 0; x < fingerprintSide; x += 1) value += cosines[kx][x] * partial[ky][x];
			values.push(value);
		}
	const threshold = [...values].sort((a, b) => a - b)[31];
	return { bits: values.map((value) => (value > threshold ? '1' : '0')).join(''), aspect };
}

/** How many bits two fingerprints differ in. */
export function fingerprintDistance(a: PhotoFingerprint, b: PhotoFingerprint): number {
	let distance = Math.abs(a.bits.length - b.bits.length);
	for (let i = 0; i < Math.min(a.bits.length, b.bits.length); i += 1) if (a.bits[i] !== b.bits[i]) distance += 1;
	return distance;
}

export function compareFingerprints(a: PhotoFingerprint | null | undefined, b: PhotoFingerprint | null | undefined): ImageComparison {
	if (!a || !b) return 'unavailable';
	if (fingerprintDistance(a, b) >= differentBits) return 'different';
	const factor = Math.max(a.aspect, b.aspect) / Math.min(a.aspect, b.aspect);
	return factor > maximumAspectFactor ? 'different' : 'similar';
}

/** A file name reduced to what people keep when they rename: NFC, trimmed, without its last extension, lower case. */
export function filenameStem(name: string): string {
	const trimmed = name.normalize('NFC').trim();
	const dot = trimmed.lastIndexOf('.');
	return (dot > 0 ? trimmed.slice(0, dot) : trimmed).toLowerCase();
}

export function filenamesMatch(a: string, b: string): boolean {
	return filenameStem(a) === filenameStem(b);
}

/** Grey values of RGBA pixels, as the fingerprint reads them. */
export function greyOf(rgba: ArrayLike<number>): number[] {
	const grey: number[] = [];
	for (let i = 0; i + 3 < rgba.length; i += 4) grey.push(Math.round(0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2]));
	return grey;
}

type Drawable = HTMLImageElement | HTMLCanvasElement | ImageBitmap;

function sizeOf(image: Drawable): { width: number; height: number } {
	if (typeof HTMLImageElement !== 'undefined' && image instanceof HTMLImageElement) return { width: image.naturalWidth, height: image.naturalHeight };
	return { width: image.width, height: image.height };
}

/**
 * The fingerprint of a decoded image, drawn over white (transparent parts
 * count as paper). Null for a flat image or when the canvas cannot be read.
 */
export function photoFingerprint(image: Drawable): PhotoFingerprint | null {
	const { width, height } = sizeOf(image);
	if (!(width > 0) || !(height > 0)) return null;
	const canvas = document.createElement('canvas');
	canvas.width = fingerprintSide;
	canvas.height = fingerprintSide;
	const context = canvas.getContext('2d', { willReadFrequently: true });
	if (!context) return null;
	context.fillStyle = '#fff';
	context.fillRect(0, 0, fingerprintSide, fingerprintSide);
	context.drawImage(image, 0, 0, fingerprintSide, fingerprintSide);
	try {
		return fingerprintFromGrey(greyOf(context.getImageData(0, 0, fingerprintSide, fingerprintSide).data), width / height);
	} catch {
		// A tainted canvas cannot be read: no fingerprint rather than a failure.
		return null;
	}
}

export type ImageLoader = (url: string, signal: AbortSignal) => Promise<Drawable>;

function abortError(): DOMException {
	return new DOMException('Photo comparison canceled', 'AbortError');
}

/** Loads an image without credentials, so a signed URL on another origin stays readable. */
export const loadAnonymousImage: ImageLoader = (url, signal) =>
	new Promise((resolve, reject) => {
		if (signal.aborted) return reject(abortError());
		const image = new Image();
		image.crossOrigin = 'anonymous';
		image.decoding = 'async';
		const done = () => signal.removeEventListener('abort', onAbort);
		const onAbort = () => {
			image.src = '';
			reject(abortError());
		};
		signal.addEventListener('abort', onAbort, { once: true });
		image.onload = () => {
			done();
			resolve(image);
		};
		image.onerror = () => {
			done();
			reject(new Error('Could not load the original photograph'));
		};
		image.src = url;
	});

export interface PhotoComparer {
	/** Compares a chosen file with the original; fails only when canceled. */
	compare(originalMedia: ZineMedia, fingerprint: PhotoFingerprint | null, fileName: string, signal?: AbortSignal): Promise<PhotoComparison>;
	clear(): void;
}

/**
 * A comparer that keeps the fingerprints of the last 32 originals. An
 * original that does not load within 5 seconds, or fails, counts as no
 * fingerprint; `fingerprintOf` is injectable for tests.
 */
export function createPhotoComparer(
	load: ImageLoader = loadAnonymousImage,
	fingerprintOf: (image: Drawable) => PhotoFingerprint | null = photoFingerprint,
	timeoutMs = comparisonTimeoutMs
): PhotoComparer {
	const cache = new Map<string, PhotoFingerprint | null>();

	async function originalFingerprint(url: string, signal: AbortSignal | undefined): Promise<PhotoFingerprint | null> {
		if (cache.has(url)) return cache.get(url) ?? null;
		const controller = new AbortController();
		const forward = () => controller.abort();
		signal?.addEventListener('abort', forward, { once: true });
		let timer: ReturnType<typeof setTimeout> | undefined;
		const stop = new Promise<never>((_, reject) => {
			timer = setTimeout(() => {
				controller.abort();
				reject(new Error(timedOutMessage));
			}, timeoutMs);
			controller.signal.addEventListener('abort', () => reject(abortError()), { once: true });
		});
		try {
			const image = await Promise.race([load(url, controller.signal), stop]);
			const fingerprint = fingerprintOf(image);
			cache.set(url, fingerprint);
			while (cache.size > cachedOriginals) cache.delete(cache.keys().next().value as string);
			return fingerprint;
		} catch (error) {
			if (signal?.aborted) throw abortError();
			// A missing, refused or slow original is "no fingerprint", not a failure of the check.
			void error;
			return null;
		} finally {
			clearTimeout(timer);
			signal?.removeEventListener('abort', forward);
		}
	}

	return {
		async compare(originalMedia, fingerprint, fileName, signal) {
			if (signal?.aborted) throw abortError();
			const originalUrl = mediaImageUrl(originalMedia, 256, 'print');
			const originalFilename = typeof originalMedia.filename === 'string' && originalMedia.filename ? originalMedia.filename : originalPhotographName;
			const original = originalUrl ? await originalFingerprint(originalUrl, signal) : null;
			return {
				image: compareFingerprints(original, fingerprint),
				filenameMatches: filenamesMatch(originalFilename, fileName),
				originalUrl,
				originalFilename
			};
		},
		clear() {
			cache.clear();
		}
	};
}

/** The comparison's message lines, in the order the dialog shows them. */
export function comparisonMessages(comparison: Pick<PhotoComparison, 'image' | 'filenameMatches'>): string[] {
	if (comparison.image === 'similar') return comparison.filenameMatches ? [] : [comparisonTexts.namesDiffer];
	const first = comparison.image === 'different' ? comparisonTexts.different : comparisonTexts.unavailable;
	return comparison.filenameMatches ? [first] : [first, comparisonTexts.namesAlsoDiffer];
}

/** Whether the flow may continue without asking: the same picture under the same name. */
export function comparisonPasses(comparison: Pick<PhotoComparison, 'image' | 'filenameMatches'>): boolean {
	return comparison.image === 'similar' && comparison.filenameMatches;
}
