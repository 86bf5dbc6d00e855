import { describe, expect, it } from 'vitest';
import { refitCarouselText, repairLegacyCarousel } from './repair';
import { FixedMetricsContext, testFamilies } from './testing/fixed-metrics';
import type { CarouselDocument, CarouselElement, TextElement } from './document';

function text(id: string, value: string, box: Partial<TextElement>, priority?: 'essential' | 'supporting' | 'optional', fontSize = 56): TextElement {
	return {
		id, type: 'text', text: value, x: 0.1, y: 0.1, width: 0.8, height: 0.1, rotation: 0, zIndex: 0,
		style: { fontFamily: 'editorial-serif', fontWeight: 400, fontStyle: 'normal', fontSize, lineHeight: 1.25, textAlign: 'left', color: 'dark', padding: 16 },
		editorial: priority ? { id: `c-${id}`, role: 'annotation', priority } : undefined,
		...box
	};
}
const photo: CarouselElement = { id: 'p', type: 'image', mediaId: 'm', x: 0, y: 0, width: 1, height: 0.6, rotation: 0, zIndex: 0, fit: 'cover', crop: { x: 0, y: 0, scale: 1 }, opacity: 1 };
const doc = (elements: CarouselElement[], outlined = false): CarouselDocument => ({
	version: 1, aspectRatio: '4:5', width: 1080, height: 1350,
	design: { backgroundPalette: ['paper', 'dark'], textColorPalette: ['dark', 'paper'], accentColor: 'dark', fontFamily: 'editorial-serif', defaultTextAlign: 'left' },
	editorial: outlined ? { angle: '', beats: [] } : undefined,
	slides: [{ id: 's', role: 'image', background: { type: 'solid', color: 'paper' }, elements }]
});
const options = { context: new FixedMetricsContext(), mediaMap: new Map([['m', { id: 'm', width: 1000, height: 600 }]]) };

describe('repairLegacyCarousel', () => {
	it('moves a text off a photo to the nearest clear place in the safe area', () => {
		const document = doc([photo, text('t', 'Over the photo', { y: 0.3 })]);
		const report = repairLegacyCarousel(document, testFamilies, options);
		const moved = document.slides[0].elements[1];
		expect(moved.y * 1350).toBeGreaterThanOrEqual(0.6 * 1350 + 36 - 1e-6);
		expect((moved.y + moved.height) * 1350).toBeLessThanOrEqual(1278 + 1e-6);
		expect(report.engineVersion).toBe('legacy-repair-2');
		expect(report.issues).toEqual([]);
	});

	it('raises small text to 48 px', () => {
		const document = doc([text('t', 'Small', { y: 0.7 }, undefined, 30)]);
		repairLegacyCarousel(document, testFamilies, options);
		expect((document.slides[0].elements[0] as TextElement).style.fontSize).toBe(48);
	});

	it('drops optional copy that has no room but reports essential copy', () => {
		const long = 'words '.repeat(400);
		const document = doc([photo, text('e', long, { y: 0.7 }, 'essential'), text('o', long, { y: 0.7 }, 'optional')]);
		const report = repairLegacyCarousel(document, testFamilies, options);
		expect(report.issues).toEqual([{ type: 'essential-copy-unplaced', elementId: 'e', beatId: undefined }]);
		expect(report.omissions).toEqual([{ elementId: 'o', beatId: undefined, reason: 'space' }]);
		expect(document.slides[0].elements.map((element) => element.id)).toEqual(['p', 'e']);
	});
});

describe('refitCarouselText', () => {
	it.each([
		{ name: 'keeps a size that fits', value: 'Short', own: 56, width: 0.8, size: 56 },
		{ name: 'steps down by 4 until the longest word fits', value: 'Extraordinarily', own: 64, width: 0.4, size: 52 },
		{ name: 'stops at the floor', value: 'Incomprehensibilities', own: 60, width: 0.3, size: 48 }
	])('$name', ({ value, own, width, size }) => {
		const document = doc([text('t', value, { x: 0.1, y: 0.1, width }, undefined, own)]);
		refitCarouselText(document, testFamilies, options);
		const fitted = document.slides[0].elements[0] as TextElement;
		expect(fitted.style.fontSize).toBe(size);
		expect(fitted.height).toBeGreaterThanOrEqual(0.02);
	});
});

describe('refitCarouselText gaps', () => {
	it.each([
		// At 56 px the text ends 30 px above its neighbour; each 4 px step down shortens it by 5 px.
		{ name: 'keeps 36 px from a photo, stepping down until it does', neighbour: 'photo', size: 48 },
		{ name: 'keeps 24 px from another text, so 30 px is enough', neighbour: 'text', size: 56 }
	])('$name', ({ neighbour, size }) => {
		const top = 675;
		const height = (1.25 * 56 + 32) / 1350;
		const below: CarouselElement =
			neighbour === 'photo'
				? { ...photo, y: top / 1350, height: 0.4 }
				: text('below', 'Below', { x: 0.1, y: top / 1350, width: 0.8, height: 0.1 });
		const document = doc([below, text('t', 'Short', { x: 0.1, y: (top - 30) / 1350 - height, width: 0.8, height })], true);
		refitCarouselText(document, testFamilies, options);
		expect((document.slides[0].elements[1] as TextElement).style.fontSize).toBe(size);
	});
});

describe('repairLegacyCarousel with photos giving way', () => {
	// A photo standing in the middle of the slide, full height. Thirty five-letter words at
	// 48 px take one line each in the 216 px free on either side (too tall for the slide),
	// two to a line in 302 px: only a sideways shift of 0.08 makes that room.
	const middle = { ...photo, id: 'a', x: 0.3, width: 0.4, y: 0, height: 1 } as CarouselElement;
	const words = () => text('e', Array.from({ length: 30 }, () => 'aaaaa').join(' '), { x: 0.1, y: 0.1, width: 0.3 }, 'essential', 48);

	it('shifts a photo sideways when that alone places the essential copy', () => {
		const document = doc([{ ...middle }, words()]);
		const report = repairLegacyCarousel(document, testFamilies, options);
		expect(report.issues).toEqual([]);
		expect(document.slides[0].elements[0].x).toBeCloseTo(0.38, 9);
	});

	it('prefers the shift that does not put the copy where the slide before has a text', () => {
		const document = doc([{ ...middle }, words()]);
		const echo = text('echo', 'Echo', { x: 0.067, y: 0.1, width: 0.3 });
		document.slides.unshift({ id: 'before', role: 'image', background: { type: 'solid', color: 'paper' }, elements: [echo] });
		const report = repairLegacyCarousel(document, testFamilies, options);
		expect(report.issues).toEqual([]);
		const [image, copy] = document.slides[1].elements;
		expect(image.x).toBeCloseTo(0.22, 9);
		expect(copy.x).toBeGreaterThan(0.6);
	});

	it('never moves a photo onto another one to make room', () => {
		const right = { ...photo, id: 'b', x: 0.72, width: 0.28, y: 0, height: 1 } as CarouselElement;
		const document = doc([{ ...middle }, right, words()]);
		const report = repairLegacyCarousel(document, testFamilies, options);
		expect(report.issues).toEqual([{ type: 'essential-copy-unplaced', elementId: 'e', beatId: undefined }]);
		const [a, b] = document.slides[0].elements;
		expect(a.x + a.width).toBeLessThanOrEqual(b.x + 1e-9);
	});

	it('shrinks or moves a photo of the slide when that places the essential copy', () => {
		// The photo leaves 270 px below it; the essential text needs about 300 px at 48 px.
		const tall = { ...photo, y: 0.05, height: 0.75 } as CarouselElement;
		const copy = 'one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen twenty twenty-one';
		const document = doc([tall, text('e', copy, { x: 0.067, y: 0.85, width: 0.866 }, 'essential', 48)]);
		const report = repairLegacyCarousel(document, testFamilies, options);
		expect(report.issues).toEqual([]);
		const [image, placed] = document.slides[0].elements;
		expect(image.height).toBeLessThan(0.75 + 1e-9);
		expect(placed.y).toBeGreaterThanOrEqual(image.y + image.height - 1e-9);
		expect((placed.y + placed.height) * 1350).toBeLessThanOrEqual(1278 + 1e-6);
	});
});
