// The bench's page: the zine export, plus the baseline it is measured against:
// decoding the same photos and encoding as many page-sized canvases as JPEG 0.96.
import { exportZine } from '../../web/src/lib/zine/zine-renderer';

async function baseline(urls: string[], pages: number, width: number, height: number): Promise<number> {
	const started = performance.now();
	for (const url of urls) {
		const image = new Image();
		image.src = url;
		await image.decode();
		image.src = '';
	}
	for (let page = 0; page < pages; page++) {
		const canvas = document.createElement('canvas');
		canvas.width = width;
		canvas.height = height;
		const context = canvas.getContext('2d', { alpha: false })!;
		context.fillStyle = '#fff';
		context.fillRect(0, 0, width, height);
		await new Promise<void>((resolve) => canvas.toBlob((blob) => (blob?.arrayBuffer() ?? Promise.resolve()).then(() => resolve()), 'image/jpeg', 0.96));
		canvas.width = 1;
		canvas.height = 1;
	}
	return performance.now() - started;
}

async function timedExport(document: Parameters<typeof exportZine>[0], media: Parameters<typeof exportZine>[2]): Promise<{ ms: number; bytes: number; updates: number }> {
	const started = performance.now();
	let updates = 0;
	const result = await exportZine(document, 'Bench', media, 'booklet', 300, () => updates++);
	return { ms: performance.now() - started, bytes: result.pdf.byteLength, updates };
}

(window as unknown as { zineBench: unknown }).zineBench = { baseline, timedExport };
document.body.dataset.ready = 'true';
