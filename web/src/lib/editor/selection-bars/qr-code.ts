/**
 * The deep-link QR code: error correction level M at the smallest version the link
 * fits, shown as a small image and downloaded as an 800 × 800 PNG (drawn without
 * smoothing, so the modules stay sharp) or as an SVG of the same size. The file names
 * carry the block id. The PNG drawing needs a DOM; the rest is pure.
 */
import qrcode from 'qrcode-generator';

export const qrDownloadSizePx = 800;
/** Cell size of the image the PNG is scaled up from. */
export const qrSourceCellPx = 10;
/** Cell size of the code shown in the layer. */
export const qrPreviewCellPx = 4;

export type QrCode = ReturnType<typeof qrcode>;

export function makeQrCode(link: string): QrCode {
	const code = qrcode(0, 'M');
	code.addData(link);
	code.make();
	return code;
}

export function qrFileName(blockId: string, extension: 'png' | 'svg'): string {
	return `qr-code-${blockId}.${extension}`;
}

/** The code as a data address of an image with the given cell size and no margin. */
export function qrImageUrl(code: QrCode, cellSize = qrPreviewCellPx): string {
	return code.createDataURL(cellSize, 0);
}

/** The SVG file's text: 800 px across, no margin. */
export function qrSvgText(code: QrCode): string {
	return code.createSvgTag(qrDownloadSizePx / code.getModuleCount(), 0);
}

/** Draws the code onto an 800 × 800 canvas without smoothing and gives the PNG bytes. */
export async function qrPngBlob(code: QrCode, document: Document = globalThis.document): Promise<Blob> {
	const image = new Image();
	image.src = qrImageUrl(code, qrSourceCellPx);
	await image.decode();
	const canvas = document.createElement('canvas');
	canvas.width = qrDownloadSizePx;
	canvas.height = qrDownloadSizePx;
	const context = canvas.getContext('2d');
	if (!context) throw new Error('Could not draw the QR code.');
	context.imageSmoothingEnabled = false;
	context.drawImage(image, 0, 0, qrDownloadSizePx, qrDownloadSizePx);
	return await new Promise<Blob>((resolve, reject) =>
		canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('Could not draw the QR code.'))), 'image/png')
	);
}

/** The deep link of a block: the stack's address, "/blocks/" and the id; empty without an address. */
export function deepLinkOf(stackUrl: unknown, blockId: string): string {
	if (typeof stackUrl !== 'string' || stackUrl === '') return '';
	return `${stackUrl.replace(/\/+$/, '')}/blocks/${blockId}`;
}
