// Builds small outlined carousels for tests: beats with photos of given aspect ratios and
// texts, one source slide per beat, and the media map that goes with them.

import type { CarouselDocument, CarouselMedia, EditorialBeat, ImageElement, TextElement, TextPriority } from '../document';

export interface BeatSpec {
	role?: string;
	photos?: number[];
	texts?: Array<{ text: string; role?: 'headline' | 'annotation'; describes?: number; priority?: TextPriority; variants?: string[] }>;
	transition?: string;
	priority?: string;
	dependsOn?: number[];
}

export function outlinedCarousel(beats: BeatSpec[]): { document: CarouselDocument; mediaMap: Map<string, CarouselMedia> } {
	const mediaMap = new Map<string, CarouselMedia>();
	let z = 0;
	const editorialBeats: EditorialBeat[] = [];
	const slides = beats.map((spec, beatIndex) => {
		const beatId = `beat-${beatIndex + 1}`;
		const images: ImageElement[] = (spec.photos ?? []).map((aspect, photoIndex) => {
			const mediaId = `m${beatIndex + 1}-${photoIndex + 1}`;
			mediaMap.set(mediaId, { id: mediaId, width: Math.round(1000 * aspect), height: 1000 });
			return { id: `img-${mediaId}`, type: 'image', mediaId, x: 0.1, y: 0.1, width: 0.8, height: 0.5, rotation: 0, zIndex: z++, fit: 'cover', crop: { x: 0, y: 0, scale: 1 }, opacity: 1 };
		});
		const texts: TextElement[] = (spec.texts ?? []).map((text, textIndex) => ({
			id: `txt-${beatIndex + 1}-${textIndex + 1}`,
			type: 'text',
			text: text.text,
			x: 0.1,
			y: 0.7,
			width: 0.8,
			height: 0.1,
			rotation: 0,
			zIndex: z++,
			style: { fontFamily: 'editorial-serif', fontWeight: 400, fontStyle: 'normal', fontSize: 56, lineHeight: 1.25, textAlign: 'left', color: 'dark', padding: 16 },
			editorial: {
				id: `copy-${beatIndex + 1}-${textIndex + 1}`,
				role: text.role ?? 'annotation',
				beatId,
				priority: text.priority ?? 'supporting',
				variants: text.variants,
				describesMediaId: text.describes !== undefined ? images[text.describes].mediaId : undefined
			}
		}));
		editorialBeats.push({
			id: beatId,
			role: spec.role ?? (beatIndex === 0 ? 'cover' : 'image'),
			mediaIds: images.map((image) => image.mediaId),
			transition: spec.transition,
			priority: spec.priority ?? 'supporting',
			copy: texts.map((text) => ({ id: text.editorial!.id, priority: text.editorial!.priority })),
			dependsOnBeatIds: (spec.dependsOn ?? []).map((index) => `beat-${index + 1}`)
		});
		return { id: `slide-${beatIndex + 1}`, role: editorialBeats.at(-1)!.role, background: { type: 'solid' as const, color: 'paper' as const }, metadata: { beatId }, elements: [...images, ...texts] };
	});
	return {
		document: {
			version: 1,
			aspectRatio: '4:5',
			width: 1080,
			height: 1350,
			design: { backgroundPalette: ['paper', 'dark'], textColorPalette: ['dark', 'paper'], accentColor: 'dark', fontFamily: 'editorial-serif', defaultTextAlign: 'left' },
			editorial: { angle: 'A test angle', beats: editorialBeats },
			slides
		},
		mediaMap
	};
}
