import { render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { iconFontLoaded } from './icon-font';
import MaterialSymbol from './MaterialSymbol.svelte';

const face = (family: string, status: FontFaceLoadStatus) => ({ family, status });

describe('the icon font', () => {
	it.each([
		['no font set at all', undefined, false],
		['the style sheet never arrived', [face('"Inter"', 'loaded')], false],
		['the face is still loading', [face('"Material Symbols Sharp"', 'loading')], false],
		['the face has loaded, named with quotes', [face('"Material Symbols Sharp"', 'loaded')], true],
		['the face has loaded, named without', [face('Material Symbols Sharp', 'loaded')], true]
	])('%s', (_name, fonts, expected) => {
		expect(iconFontLoaded(fonts)).toBe(expected);
	});

	describe('a symbol', () => {
		const original = Object.getOwnPropertyDescriptor(document, 'fonts');
		afterEach(() => {
			if (original) Object.defineProperty(document, 'fonts', original);
			else delete (document as { fonts?: unknown }).fonts;
		});

		it('stays blank until the font has loaded, then shows its glyph', async () => {
			const faces: { family: string; status: FontFaceLoadStatus }[] = [];
			const fonts = Object.assign(new EventTarget(), { [Symbol.iterator]: () => faces[Symbol.iterator]() });
			Object.defineProperty(document, 'fonts', { value: fonts, configurable: true });

			const { container } = render(MaterialSymbol, { name: 'warning' });
			const glyph = container.querySelector('.vl-material-symbol')!;
			expect(glyph.classList).toContain('vl-material-symbol--waiting');

			faces.push(face('"Material Symbols Sharp"', 'loaded'));
			fonts.dispatchEvent(new Event('loadingdone'));
			await Promise.resolve();
			expect(glyph.classList).not.toContain('vl-material-symbol--waiting');
		});
	});
});
