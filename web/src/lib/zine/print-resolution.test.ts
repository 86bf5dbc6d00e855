import { describe, expect, it } from 'vitest';
import { photoFramesOf } from './page-layouts';
import { lowResolutionMediaIds, printResolutionCheck, resolutionTexts, zineResolutions } from './print-resolution';
import { photo, zine } from './zine-fixtures.test-support';
import type { ZineMedia } from './zine-print';

const media = (width: number, height: number, widest = width): ZineMedia => ({
	width,
	height,
	formats: { jpeg: { urls: { '400': 'https://cdn.test/400.jpg', [String(widest)]: `https://cdn.test/${widest}.jpg` } } }
});

describe('printResolutionCheck', () => {
	// The A4 booklet's "single" frame: a 148.5 × 210 mm page less 10 mm all round.
	const [frame] = photoFramesOf('single', 148.5, 210, 10);

	it('measures a 3000 × 2000 photo in the A4 single frame', () => {
		expect(frame).toMatchObject({ w: 128.5, h: 190 });
		const cover = printResolutionCheck(media(3000, 2000), { fit: 'cover' }, frame.w, frame.h);
		expect(Math.floor(cover.effectivePpi)).toBe(267);
		expect(cover).toMatchObject({ requiredWidth: 3367, requiredHeight: 2245, availableWidth: 3000, availableHeight: 2000, low: true });
		const contain = printResolutionCheck(media(3000, 2000), { fit: 'contain' }, frame.w, frame.h);
		expect(Math.floor(contain.effectivePpi)).toBe(592);
		expect(contain.low).toBe(false);
		expect(printResolutionCheck(media(3000, 2000), { fit: 'cover' }, frame.w, frame.h, 150).low).toBe(false);
	});

	it('reads the widest rendition, a replacement its own width, and an unknown size as square', () => {
		expect(printResolutionCheck(media(6000, 4000, 2048), { fit: 'contain' }, 100, 100).availableWidth).toBe(2048);
		const replaced: ZineMedia = { ...media(6000, 4000, 6000), temporaryReplacement: { expiresAt: 1, original: media(3000, 2000) } };
		expect(printResolutionCheck(replaced, { fit: 'contain' }, 254, 254).effectivePpi).toBeCloseTo(600, 9);
		const unknown = printResolutionCheck({ formats: { jpeg: { urls: { '1000': 'u' } } } }, { fit: 'cover' }, 254, 127);
		expect(unknown).toMatchObject({ effectivePpi: 100, requiredWidth: 3000, requiredHeight: 3000, availableHeight: 1000 });
	});
});

describe('zineResolutions', () => {
	const library = { m0: media(3000, 2000), m1: media(3000, 2000), m2: media(3000, 2000) };

	it('keeps the lowest of two placements and measures a merged photo across the spread', () => {
		// The same photo in two frames is refused in a saved document, but an edit in progress can show it.
		const document = zine(8);
		document.pages[2] = { id: 'p2', layout: 'quad', slots: [photo('m0', { fit: 'contain' }), null, null, null] };
		document.pages[3] = { id: 'p3', layout: 'blank', slots: [] };
		document.pages[4] = { id: 'p4', layout: 'blank', slots: [] };
		document.merges = { '3': photo('m1') };
		const resolutions = zineResolutions(document, library, 300);
		const single = printResolutionCheck(library.m0, { fit: 'cover' }, 128.5, 190);
		expect(resolutions.m0.effectivePpi).toBeCloseTo(single.effectivePpi, 6);
		// Cover across 297 × 210 mm: displayed width max(297, 315) = 315 mm.
		expect(resolutions.m1.effectivePpi).toBeCloseTo((3000 / 315) * 25.4, 6);
		expect(resolutions.m1.rect).toMatchObject({ w: 297, h: 210 });
		expect(resolutions.m3).toBeUndefined();
	});
});

describe('lowResolutionMediaIds', () => {
	it('counts photos below the quality at their placed size, once each', () => {
		const document = zine(4, { margin: 0 });
		// A4 "single" with no margin: 148.5 × 210 mm; a 3:2 photo filling it shows 315 mm wide.
		const rendered = (width: number) => ({ width: 3000, height: 2000, formats: { jpeg: { urls: { [width]: 'u' } } } });
		const at = (widths: number[]) => Object.fromEntries(widths.map((width, index) => [`m${index}`, rendered(width)]));
		expect(lowResolutionMediaIds(document, at([3721, 3722, 1861, 1860]), 300).size).toBe(2);
		expect(lowResolutionMediaIds(document, at([3721, 3722, 1861, 1860]), 150).size).toBe(1);
		document.pages[1].slots = [photo('m1', { fit: 'contain' })];
		expect(lowResolutionMediaIds(document, at([3721, 1754, 1861, 1860]), 300).size).toBe(2);
	});

	it('judges by the widest rendition, as the dialog does, not by a larger record width', () => {
		const document = zine(4);
		// The A4 single frame is 128.5 × 190 mm: at its aspect 1518 px wide make 300 PPI.
		const library = {
			m1: { width: 1600, height: 2366, formats: { jpeg: { urls: { '1600': 'https://x/1600.jpg' } } } },
			m2: { width: 4000, height: 5915, formats: { jpeg: { urls: { '1000': 'https://x/1000.jpg' } } } }
		};
		document.pages[2] = { id: 'p2', layout: 'single', slots: [photo('m2')] };
		expect(lowResolutionMediaIds(document, library, 300)).toEqual(new Set(['m2']));
		expect(zineResolutions(document, library, 300).m2.low).toBe(true);
		expect(lowResolutionMediaIds(document, library, 150)).toEqual(new Set());
	});
});

describe('resolutionTexts', () => {
	const base = { requiredWidth: 3367, requiredHeight: 2245, availableWidth: 3000, availableHeight: 2000 };

	it.each([
		['sharp enough', 320.9, false, undefined],
		['below target', 267.4, true, 'This photograph is below the selected print quality. Choose a larger file, use a smaller frame, or fit the whole photo.'],
		['soft', 149.99, true, 'This photograph may look noticeably soft in print. Choose a larger file, use a smaller frame, or fit the whole photo.']
	])('%s', (_, effectivePpi, low, warning) => {
		const texts = resolutionTexts({ ...base, effectivePpi, low }, 300);
		expect(texts.summary).toBe(`${Math.floor(effectivePpi)} PPI at this placement · target 300 PPI`);
		expect(texts.available).toBe('3000 × 2000 px');
		expect(texts.needed).toBe('3367 × 2245 px');
		expect(texts.warning).toBe(warning);
	});

	it('asks to place a photo that is not placed', () => {
		expect(resolutionTexts(undefined, 300)).toEqual({ summary: 'Place this photograph on a page to check its print resolution.' });
	});
});
