// The two image helpers around uploads: downscaling a photograph to WebP, and the small
// thumbnail of an upload row (a downscaled photograph, or a video's first frame from
// one shared video element). Thumbnails are made one after another, so forty dropped
// files never decode at once. Page thread only (DOM, canvas).

import { uploadDrafts } from './upload-drafts.svelte';
import type { UploadItem, UploadThumbnail } from './upload-types';
import { isVideoType } from './upload-files';

export const maxImagePixels = 200_000_000;
export const tooLargeMessage = 'Choose an image under 200 megapixels.';
export const prepareFailedMessage = 'Could not prepare this photograph.';

/** Null when the size can be drawn; else the message that refuses it. */
export function imageSizeProblem(width: number, height: number): string | null {
	if (!(width > 0) || !(height > 0) || width * height > maxImagePixels) return tooLargeMessage;
	return null;
}

/** The drawn size for a longest side: never larger than the original, at least 1 × 1. */
export function scaledSize(width: number, height: number, longestSide: number): { width: number; height: number } {
	const scale = Math.min(1, longestSide / Math.max(width, height));
	return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export interface DownscaledImage {
	blob: Blob;
	/** The original's size. */
	width: number;
	height: number;
	previewWidth: number;
	previewHeight: number;
}

async function decodeImage(url: string): Promise<HTMLImageElement> {
	const image = new Image();
	image.decoding = 'async';
	image.src = url;
	try {
		await image.decode();
	} catch {
		throw new Error(prepareFailedMessage);
	}
	return image;
}

/**
 * The photograph as WebP (quality 0.85) with its longer side at most `longestSide`.
 * Fails with "Choose an image under 200 megapixels." or "Could not prepare this photograph.".
 */
export async function downscaleImage(file: Blob, longestSide: number, onCanvas?: (canvas: HTMLCanvasElement) => void): Promise<DownscaledImage> {
	const url = URL.createObjectURL(file);
	const canvas = document.createElement('canvas');
	try {
		const image = await decodeImage(url);
		const width = image.naturalWidth;
		const height = image.naturalHeight;
		const problem = imageSizeProblem(width, height);
		if (problem) throw new Error(problem);
		const size = scaledSize(width, height, longestSide);
		canvas.width = size.width;
		canvas.height = size.height;
		const context = canvas.getContext('2d');
		if (!context) throw new Error(prepareFailedMessage);
		context.drawImage(image, 0, 0, size.width, size.height);
		onCanvas?.(canvas);
		const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/webp', 0.85));
		if (!blob) throw new Error(prepareFailedMessage);
		return { blob, width, height, previewWidth: size.width, previewHeight: size.height };
	} finally {
		// Large canvases hold their pixels until shrunk.
		canvas.width = 1;
		canvas.height = 1;
		URL.revokeObjectURL(url);
	}
}

function readAsDataUrl(blob: Blob, name: string): Promise<string> {
	return new Promise((resolve, reject) => {
		const reader = new FileReader();
		reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error(`Could not read ${name}`)));
		reader.onerror = () => reject(new Error(`Could not read ${name}`));
		reader.readAsDataURL(blob);
	});
}

let sharedVideo: HTMLVideoElement | null = null;

function waitFor(target: EventTarget, event: string): Promise<void> {
	return new Promise((resolve, reject) => {
		const done = () => {
			target.removeEventListener('error', failed);
			resolve();
		};
		const failed = () => {
			target.removeEventListener(event, done);
			reject(new Error('Could not read the video'));
		};
		target.addEventListener(event, done, { once: true });
		target.addEventListener('error', failed, { once: true });
	});
}

async function videoFrame(file: Blob): Promise<{ src: string; width: number; height: number }> {
	sharedVideo ??= Object.assign(document.createElement('video'), { muted: true, playsInline: true, preload: 'auto' });
	const video = sharedVideo;
	const url = URL.createObjectURL(file);
	try {
		const loaded = waitFor(video, 'loadeddata');
		video.src = url;
		await loaded;
		const seeked = waitFor(video, 'seeked');
		video.currentTime = 0;
		await seeked;
		const canvas = document.createElement('canvas');
		canvas.width = video.videoWidth;
		canvas.height = video.videoHeight;
		const context = canvas.getContext('2d');
		if (!context) throw new Error('Could not get canvas context');
		context.drawImage(video, 0, 0);
		const src = canvas.toDataURL('image/png');
		canvas.width = 1;
		canvas.height = 1;
		return { src, width: video.videoWidth, height: video.videoHeight };
	} finally {
		video.removeAttribute('src');
		video.load();
		URL.revokeObjectURL(url);
	}
}

let thumbnailLine: Promise<unknown> = Promise.resolve();

async function makeThumbnail(item: UploadItem, size: number, random: () => number): Promise<UploadThumbnail> {
	const rotation = Math.floor(random() * 11) - 5;
	if (item.file.type.startsWith('image/')) {
		const scaled = await downscaleImage(item.file, size);
		return { src: await readAsDataUrl(scaled.blob, item.name), width: scaled.previewWidth, height: scaled.previewHeight, rotation };
	}
	if (item.file.type.startsWith('video/') || isVideoType(item.file.type)) return { ...(await videoFrame(item.file)), rotation };
	throw new Error('Unsupported file type');
}

/**
 * Gives the upload its thumbnail (300 px by default) and stores it in its draft, which
 * shows `isThumbnailCreating` meanwhile. Runs after the thumbnails asked for earlier.
 */
export function createUploadThumbnail(item: UploadItem, size = 300, random: () => number = Math.random): Promise<UploadItem> {
	const run = async () => {
		const stored = uploadDrafts.get(item.id);
		if (stored) stored.isThumbnailCreating = true;
		try {
			const thumbnail = await makeThumbnail(item, size, random);
			const current = uploadDrafts.get(item.id);
			if (current) current.thumbnail = thumbnail;
			return { ...item, thumbnail };
		} finally {
			const current = uploadDrafts.get(item.id);
			if (current) current.isThumbnailCreating = false;
		}
	};
	const result = thumbnailLine.then(run, run);
	thumbnailLine = result.catch(() => undefined);
	return result;
}
