import { describe, expect, it } from 'vitest';
import { contrastRatio, fontFamiliesOf, normalizeCarousel, storedColor, textColorFor, type CarouselDocument } from './document';

describe('colours', () => {
	it.each([
		{ a: '#000000', b: '#ffffff', ratio: 21 },
		{ a: '#767676', b: '#ffffff', ratio: 4.54 },
		{ a: '#777777', b: '#ffffff', ratio: 4.48 }
	])('contrast of $a on $b is about $ratio', ({ a, b, ratio }) => {
		expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2);
	});

	it.each([
		{ background: 'paper', text: 'dark' },
		{ background: 'dark', text: 'paper' },
		{ background: '#e4d8c4', text: 'dark' },
		{ background: '#1d3557', text: 'paper' }
	] as const)('text on $background is $text', ({ background, text }) => {
		expect(textColorFor(background)).toBe(text);
	});

	it.each([
		['#F6F3EC', 'paper'],
		['#141414', 'dark'],
		['#AbCdEf', '#abcdef'],
		['red', undefined],
		['#abc', undefined]
	])('stores %s as %s', (input, stored) => {
		expect(storedColor(input)).toBe(stored);
	});
});

describe('fontFamiliesOf', () => {
	it.each([
		{ name: 'chosen fonts win', fonts: { headline: 'inter', body: 'eb-garamond' } as const, vars: {}, serif: '"Inter", sans-serif', sans: '"EB Garamond", serif' },
		{ name: 'page variables', fonts: undefined, vars: { accent: 'Lora', body: 'Mulish' }, serif: 'Lora', sans: 'Mulish' },
		{ name: 'a placeholder falls back to the other', fonts: undefined, vars: { accent: 'Accent', body: 'Mulish' }, serif: 'Mulish', sans: 'Mulish' }
	])('$name', ({ fonts, vars, serif, sans }) => {
		const design = { backgroundPalette: [], textColorPalette: [], accentColor: 'dark', fontFamily: 'editorial-serif', defaultTextAlign: 'left', fonts } as never;
		expect(fontFamiliesOf(design, vars)).toEqual({ serif, sans });
	});
});

describe('normalizeCarousel', () => {
	const stored = (): CarouselDocument => ({
		version: 1,
		aspectRatio: '4:5',
		width: 1080,
		height: 1350,
		design: { backgroundPalette: ['brand-red'], textColorPalette: [], accentColor: 'brand-blue', fontFamily: 'editorial-serif', defaultTextAlign: 'left' } as never,
		slides: [
			{
				id: 's1', role: 'cover', background: { type: 'solid', color: 'brand-red' as never },
				elements: [
					{ id: 't', type: 'text', text: 'Hi', x: 0, y: 0, width: 0.5, height: 0.1, rotation: 0, zIndex: 7, style: { fontFamily: 'editorial-serif', fontWeight: 400, fontStyle: 'normal', fontSize: 48, lineHeight: 1.25, textAlign: 'left', color: 'dark', padding: 16, backgroundColor: 'brand-blue' as never } },
					{ id: 'i', type: 'image', mediaId: 'm', x: 0, y: 0, width: 1, height: 1, rotation: 0, zIndex: 3, fit: 'cover', crop: { x: 0, y: 0, scale: 1 }, opacity: 1 }
				]
			},
			{ id: 's2', role: 'image', background: { type: 'solid', color: '#ABCDEF' }, elements: [] },
			{ id: 's3', role: 'image', background: { type: 'solid', color: 'sepia' as never }, elements: [] }
		]
	});

	it('maps old colour names, resets palettes and renumbers z-order', () => {
		const document = normalizeCarousel(stored());
		expect(document.design.backgroundPalette).toEqual(['paper', 'dark']);
		expect(document.design.accentColor).toBe('dark');
		expect(document.slides.map((slide) => slide.background.color)).toEqual(['dark', '#abcdef', 'paper']);
		const [text, image] = document.slides[0].elements;
		expect(text.type === 'text' && text.style.backgroundColor).toBe('dark');
		expect(text.type === 'text' && text.style.color).toBe('paper');
		expect([image.zIndex, text.zIndex]).toEqual([0, 1]);
	});

	it('refuses another version', () => {
		expect(() => normalizeCarousel({ ...stored(), version: 2 })).toThrow('Unsupported carousel document version: 2');
	});
});
