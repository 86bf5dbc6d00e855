import { describe, expect, it } from 'vitest';
import { carouselIssues, conjunctionList, isBlockingIssue, unsafeTextMessage } from './issues';
import { FixedMetricsContext, testFamilies } from './testing/fixed-metrics';
import type { CarouselDocument, CarouselElement, TextElement } from './document';

function text(overrides: Partial<TextElement> = {}, style: Partial<TextElement['style']> = {}): TextElement {
	return {
		id: 't', type: 'text', text: 'Hello', x: 0.2, y: 0.2, width: 0.6, height: 0.2, rotation: 0, zIndex: 0,
		style: { fontFamily: 'editorial-serif', fontWeight: 400, fontStyle: 'normal', fontSize: 56, lineHeight: 1.25, textAlign: 'left', color: 'dark', padding: 12, ...style },
		...overrides
	};
}

function doc(elements: CarouselElement[][], outlined = false): CarouselDocument {
	return {
		version: 1, aspectRatio: '4:5', width: 1080, height: 1350,
		design: { backgroundPalette: ['paper', 'dark'], textColorPalette: ['dark', 'paper'], accentColor: 'dark', fontFamily: 'editorial-serif', defaultTextAlign: 'left' },
		editorial: outlined ? { angle: '', beats: [] } : undefined,
		slides: elements.map((list, index) => ({ id: `s${index + 1}`, role: 'image', background: { type: 'solid', color: 'paper' }, elements: list }))
	};
}

const issuesOf = (document: CarouselDocument, fonts: Record<string, boolean> = {}) =>
	carouselIssues({ document, mediaMap: new Map([['ok', { id: 'ok', width: 100, height: 100, url: 'http://x/ok.jpg' }]]), fonts, fontFamilies: testFamilies, context: new FixedMetricsContext() });

const image = (mediaId: string, x = 0.1): CarouselElement => ({ id: `i-${mediaId}`, type: 'image', mediaId, x, y: 0.1, width: 0.5, height: 0.4, rotation: 0, zIndex: 1, fit: 'cover', crop: { x: 0, y: 0, scale: 1 }, opacity: 1 });

describe('carouselIssues', () => {
	it.each([
		{ name: 'missing media', elements: [image('gone')], type: 'missing-media', message: 'References an image that no longer exists — replace it before exporting.' },
		{ name: 'overflowing text', elements: [text({ text: 'word '.repeat(80) })], type: 'text-overflow', message: 'Text does not fit its box. Shorten it or enlarge the box.' },
		{ name: 'an empty slide', elements: [text({ text: '  ' })], type: 'empty-slide', message: 'Has no visible content.' },
		{ name: 'a 50 px headline', elements: [text({ editorial: { id: 'c', role: 'headline', priority: 'essential' } }, { fontSize: 50 })], type: 'text-too-small', message: 'Text is below its readability floor. Use larger type or less copy.' },
		{ name: 'low contrast', elements: [text({}, { color: 'paper' })], type: 'low-contrast', message: 'Text and background need more contrast.' },
		{ name: 'past the slide edges', elements: [text({ x: -0.1, y: 0.9 })], type: 'unsafe-text', message: 'Text box runs past the bottom and left edges of the slide.' },
		{ name: 'a missing font', elements: [text()], type: 'font-unavailable', message: 'The font “Test Serif” could not be loaded.' }
	])('$name', ({ elements, type, message }) => {
		const found = issuesOf(doc([elements]), { 'Test Serif': false });
		expect(found.filter((issue) => issue.type === type).map((issue) => issue.message)).toEqual([message]);
	});

	it('does not flag a 50 px annotation', () => {
		expect(issuesOf(doc([[text({}, { fontSize: 50 })]])).map((issue) => issue.type)).toEqual([]);
	});

	it('uses the 72 px guides and clearance only on outlined carousels', () => {
		const crowded = [text({ x: 0.02, y: 0.2 }), image('ok', 0.2)];
		const plain = issuesOf(doc([crowded])).map((issue) => issue.type);
		const outlined = issuesOf(doc([crowded], true));
		expect(plain).not.toContain('unsafe-text');
		expect(plain).not.toContain('text-collision');
		expect(outlined.find((issue) => issue.type === 'unsafe-text')?.message).toBe('Text box crosses the 72px left margin, drawn by the guides.');
		expect(outlined.map((issue) => issue.type)).toContain('text-collision');
	});

	it('reports a bridge whose photo no longer spans into the next slide', () => {
		const document = doc([[image('ok', 0.2)], [text()]]);
		document.slides[0].metadata = { bridgeToSlideId: 's2' };
		expect(issuesOf(document).map((issue) => issue.type)).toEqual(['broken-bridge']);
		(document.slides[0].elements[0] as { width: number }).width = 1.2;
		expect(issuesOf(document)).toEqual([]);
	});

	it('blocks export only for missing media and fonts', () => {
		expect(['missing-media', 'font-unavailable', 'text-overflow'].map((type) => isBlockingIssue({ type: type as never }))).toEqual([true, true, false]);
	});
});

describe('side lists', () => {
	it.each([
		{ sides: ['top'], margin: 72, text: 'Text box crosses the 72px top margin, drawn by the guides.' },
		{ sides: ['top', 'left'], margin: 72, text: 'Text box crosses the 72px top and left margins, drawn by the guides.' },
		{ sides: ['top', 'right', 'bottom'], margin: 0, text: 'Text box runs past the top, right, and bottom edges of the slide.' }
	])('$text', ({ sides, margin, text }) => {
		expect(unsafeTextMessage(sides, margin)).toBe(text);
	});
	it('joins four sides with a serial comma', () => {
		expect(conjunctionList(['top', 'right', 'bottom', 'left'])).toBe('top, right, bottom, and left');
	});
});
