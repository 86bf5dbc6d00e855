// Draws one batch of previews, numbered, onto a JPEG contact sheet for the annotation
// service. Each sheet is drawn only when its batch is sent and its canvas is let go
// afterwards, so a long run never holds more than one sheet. Page thread only (canvas).

import { fitInto, sheetLayout, shortenLabel, type GridItem, type SheetSettings } from './annotation-core';

export const sheetFont = 'system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif';
export const sheetQuality = 0.92;
export const sheetEncodeFailed =
	'Could not export contact sheet. If images are cross-origin, make sure they are served with CORS headers.';

export interface ContactSheet {
	blob: Blob;
	width: number;
	height: number;
}

function loadImage(url: string | undefined): Promise<HTMLImageElement | null> {
	if (!url) return Promise.resolve(null);
	return new Promise((resolve) => {
		const image = new Image();
		image.crossOrigin = 'anonymous';
		image.onload = () => resolve(image.naturalWidth > 0 && image.naturalHeight > 0 ? image : null);
		image.onerror = () => resolve(null);
		image.src = url;
	});
}

/** The sheet of the grid items; rejects with a text for the user when it cannot be encoded. */
export async function drawContactSheet(items: readonly GridItem[], settings: SheetSettings): Promise<ContactSheet> {
	const layout = sheetLayout(items.length, settings);
	const canvas = document.createElement('canvas');
	canvas.width = layout.width;
	canvas.height = layout.height;
	const context = canvas.getContext('2d');
	if (!context) throw new Error('Canvas 2D context is not available.');
	context.fillStyle = '#ffffff';
	context.fillRect(0, 0, layout.width, layout.height);
	const images = await Promise.all(items.map((item) => loadImage(item.path)));
	items.forEach((item, index) => {
		const { cell, label, image } = layout.cells[index];
		context.fillStyle = '#f8fafc';
		context.fillRect(cell.x, cell.y, cell.width, cell.height);
		context.strokeStyle = '#cbd5e1';
		context.lineWidth = 2;
		context.strokeRect(cell.x + 1, cell.y + 1, cell.width - 2, cell.height - 2);
		context.font = `bold 20px ${sheetFont}`;
		context.fillStyle = '#111827';
		context.textAlign = 'left';
		context.textBaseline = 'middle';
		const text = shortenLabel(`Slot ${item.slot} — ${item.fileName}`, label.width - 24, (value) => context.measureText(value).width);
		context.fillText(text, label.x + 12, label.y + label.height / 2);
		context.fillStyle = '#e2e8f0';
		context.fillRect(label.x, label.y + label.height - 1, label.width, 1);
		const loaded = images[index];
		if (loaded) {
			context.fillStyle = '#ffffff';
			context.fillRect(image.x, image.y, image.width, image.height);
			const fitted = fitInto(image, loaded.naturalWidth, loaded.naturalHeight);
			context.drawImage(loaded, fitted.x, fitted.y, fitted.width, fitted.height);
		} else {
			context.fillStyle = '#fee2e2';
			context.fillRect(image.x, image.y, image.width, image.height);
			context.font = `bold 18px ${sheetFont}`;
			context.fillStyle = '#991b1b';
			context.textAlign = 'center';
			context.fillText('Image failed to load', image.x + image.width / 2, image.y + image.height / 2);
		}
	});
	const blob = await new Promise<Blob | null>((resolve) => {
		try {
			canvas.toBlob(resolve, 'image/jpeg', sheetQuality);
		} catch {
			// A tainted canvas throws instead of calling back.
			resolve(null);
		}
	});
	canvas.width = 0;
	canvas.height = 0;
	if (!blob) throw new Error(sheetEncodeFailed);
	return { blob, width: layout.width, height: layout.height };
}
