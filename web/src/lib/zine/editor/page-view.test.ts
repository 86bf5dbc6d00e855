import { describe, expect, it } from 'vitest';
import { photo, text, zine } from '../zine-fixtures.test-support';
import { photoBoxes, spreadPhotoBox, textBoxes, textIndexOf } from './page-view';

describe('what a page shows', () => {
	it('gives frames as page fractions, in slot order with their layout positions', () => {
		const document = zine(8);
		document.pages[2] = { id: 'p2', layout: 'diptych', slots: [photo('a'), photo('b', { frame: { x: 0.1, y: 0.2, w: 0.3, h: 0.4 } })], slotPositions: [1, 0] };
		const [first, second] = photoBoxes(document, 2);
		expect(first).toMatchObject({ slot: 0, position: 1 });
		expect(first.frame.x).toBeGreaterThan(0.5);
		expect(second).toMatchObject({ slot: 1, position: 0, frame: { x: 0.1, y: 0.2, w: 0.3, h: 0.4 } });
		expect(second.layoutFrame.x).toBeLessThan(0.5);
		// A4 single with a 10 mm margin: {10, 10, 128.5, 190} of 148.5 × 210.
		const [single] = photoBoxes(document, 1);
		expect(single.frame.x).toBeCloseTo(10 / 148.5, 9);
		expect(single.frame.h).toBeCloseTo(190 / 210, 9);
	});

	it('draws a merged spread once, across both pages', () => {
		const document = zine(8);
		document.pages[3].slots = [null];
		document.pages[4].slots = [null];
		document.merges['3'] = photo('wide');
		expect(photoBoxes(document, 3)).toEqual([]);
		expect(photoBoxes(document, 4)).toEqual([]);
		expect(spreadPhotoBox(document, 3)).toMatchObject({ photo: { mediaId: 'wide' }, frame: { x: 0, y: 0, w: 1, h: 1 } });
		expect(spreadPhotoBox(document, 1)).toBeNull();
		expect(spreadPhotoBox(document, 4)).toBeNull();
	});

	it('finds a text by page id and layout position', () => {
		const document = zine(8);
		document.pages[0] = { id: 'cover', layout: 'cover', slots: [], texts: [text('Title'), text('Sub')], textPositions: [0, 2] };
		expect(textBoxes(document, 0).map((box) => box.position)).toEqual([0, 2]);
		expect(textIndexOf(document, 'cover', 2)).toEqual({ page: 0, index: 1 });
		expect(textIndexOf(document, 'cover', 1)).toBeNull();
		expect(textIndexOf(document, 'gone', 0)).toBeNull();
	});

});
