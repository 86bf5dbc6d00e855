// Page entry of the carousel flow: generates a carousel through the stand-in's planner,
// composes it with canvas measuring and real fonts, draws every slide, and exports the ZIP.
// Exposes `window.carouselFlow` for the flow to drive.

import { createCarouselService, newIdempotencyKey } from '$lib/publish/carousel/client';
import { fontFamiliesOf, type CarouselDocument, type CarouselMedia } from '$lib/publish/carousel/document';
import { drawSlide } from '$lib/publish/carousel/draw';
import { exportCarousel } from '$lib/publish/carousel/export';
import { fontsFailedText, loadCarouselFonts } from '$lib/publish/carousel/fonts';
import { generateCarousel } from '$lib/publish/carousel/generate';
import { carouselIssues } from '$lib/publish/carousel/issues';
import { browserExportPlatform, createSlideCanvas, learnMediaSizes, loadCanvasImage } from '$lib/publish/carousel/browser-platform';

const photos: Array<[string, string]> = [
	['harbour', '1800x1000-1d3557'],
	['boats', '900x1200-c0392b'],
	['rope', '1200x1200-e9c46a'],
	['quay', '1500x1000-2a9d8f']
];

let current: { document: CarouselDocument; mediaMap: Map<string, CarouselMedia> } | undefined;

async function generate(apiOrigin: string, token: string) {
	const mediaMap = new Map<string, CarouselMedia>(photos.map(([id, file]) => [id, { id, width: 0, height: 0, url: `${apiOrigin}/api/carousel-photos/${file}.png` }]));
	const service = createCarouselService({ apiBaseUrl: `${apiOrigin}/api`, authHeaders: () => ({ Authorization: `Bearer ${token}` }) });
	const document = await generateCarousel({
		stackId: 'story-ada-1',
		service,
		idempotencyKey: newIdempotencyKey(),
		selectedMediaIds: photos.map(([id]) => id),
		story: { title: 'Morning at the harbour', publicationName: 'Harbour Notes', creatorName: 'Ada Lovelace' },
		mediaMap,
		fonts: { headline: 'inter', body: 'eb-garamond' },
		customColors: ['#1d3557'],
		pollMs: 250,
		prepare: async (draft) => {
			await learnMediaSizes(draft, mediaMap);
			const loaded = await loadCarouselFonts(draft);
			const failed = Object.entries(loaded).filter(([, ok]) => !ok).map(([family]) => family);
			if (failed.length > 0) throw new Error(fontsFailedText(failed));
			return { families: fontFamiliesOf(draft.design), context: createSlideCanvas().context };
		}
	});
	current = { document, mediaMap };
	const families = fontFamiliesOf(document.design);
	const issues = carouselIssues({ document, mediaMap, fonts: await loadCarouselFonts(document), fontFamilies: families, context: createSlideCanvas().context });
	return { slides: document.slides.length, roles: document.slides.map((slide) => slide.role), issues: issues.map((issue) => `${issue.type}: ${issue.message}`) };
}

/** All slides side by side at a quarter of their size, as a PNG data URL. */
async function contactSheet(): Promise<string> {
	if (!current) throw new Error('Generate first');
	const { document, mediaMap } = current;
	const images = new Map(await Promise.all([...mediaMap.values()].map(async (media) => [media.id, await loadCanvasImage(media.url!)] as const)));
	const scale = 0.25;
	const canvas = window.document.createElement('canvas');
	canvas.width = Math.ceil(document.slides.length * 1080 * scale + (document.slides.length - 1) * 8);
	canvas.height = Math.ceil(1350 * scale);
	const target = canvas.getContext('2d')!;
	target.fillStyle = '#888888';
	target.fillRect(0, 0, canvas.width, canvas.height);
	document.slides.forEach((_, index) => {
		const { canvas: slideCanvas, context } = createSlideCanvas();
		drawSlide(context, document, index, { images, mediaMap, families: fontFamiliesOf(document.design) });
		target.drawImage(slideCanvas, index * (1080 * scale + 8), 0, 1080 * scale, 1350 * scale);
	});
	return canvas.toDataURL('image/png');
}

async function exportZip(): Promise<string> {
	if (!current) throw new Error('Generate first');
	const { fileName } = await exportCarousel({
		document: current.document,
		mediaMap: current.mediaMap,
		storyId: 'story-ada-1',
		storyTitle: 'Morning at the harbour',
		fontFamilies: fontFamiliesOf(current.document.design),
		platform: browserExportPlatform()
	});
	return fileName;
}

(window as unknown as Record<string, unknown>).carouselFlow = { generate, contactSheet, exportZip };
document.body.dataset.ready = 'true';
