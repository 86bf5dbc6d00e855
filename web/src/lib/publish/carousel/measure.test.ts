import { describe, expect, it } from 'vitest';
import { measureCarouselText, type MeasurableText } from './measure';
import { FixedMetricsContext, testFamilies } from './testing/fixed-metrics';

// Font size 20 with padding 0: a character is 10 px; a box of 0.1 slide is 108 px = 10 characters.
function text(value: string, widthPx = 108, heightPx = 400): MeasurableText {
	return {
		text: value,
		width: widthPx / 1080,
		height: heightPx / 1350,
		style: {
			fontFamily: 'editorial-serif',
			fontWeight: 400,
			fontStyle: 'normal',
			fontSize: 20,
			lineHeight: 1.25,
			textAlign: 'left',
			color: 'dark',
			padding: 0
		}
	};
}

const measure = (element: MeasurableText) => measureCarouselText(element, new FixedMetricsContext(), testFamilies);

describe('measureCarouselText', () => {
	it.each([
		{ name: 'CRLF and CR read as line feeds', value: 'ab\r\ncd\ref', lines: ['ab', 'cd', 'ef'], emergency: false },
		{ name: 'greedy wrap at spaces and tabs', value: 'aaaaaa bbbbbb\tcccc', lines: ['aaaaaa', 'bbbbbb', 'cccc'], emergency: false },
		{ name: 'a long word is cut at graphemes', value: 'abcdefghijklmn', lines: ['abcdefghij', 'klmn'], emergency: true },
		{ name: 'combining marks stay with their letter', value: 'e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301', lines: ['é'.normalize('NFD').repeat(10), 'é'.normalize('NFD')], emergency: true },
		{ name: 'a no-break space keeps the word whole', value: 'abcdef\u00a0ghijk', lines: ['abcdef\u00a0ghijk'], emergency: false },
		{ name: 'a CJK run is cut but needs no emergency break', value: '日本語日本語日本語日本語', lines: ['日本語日本', '語日本語日', '本語'], emergency: false }
	])('$name', ({ value, lines, emergency }) => {
		const layout = measure(text(value));
		expect(layout.lines).toEqual(lines);
		expect(layout.emergencyWordBreaks).toBe(emergency);
	});

	it('balancing narrows the lines but keeps their count', () => {
		// Greedy at 10 characters: "aaa bbb cc" / "d" — balanced: two lines of similar length.
		const layout = measure(text('aaa bbb cc d'));
		expect(layout.lines).toHaveLength(2);
		expect(layout.lines).toEqual(['aaa bbb', 'cc d']);
	});

	it('reports the horizontal overflow of a word that cannot be cut', () => {
		const layout = measure(text('abcdef\u00a0ghijk'));
		expect(layout.horizontalOverflow).toBe(true);
		expect(layout.overflows).toBe(true);
	});

	it('computes baseline and content height from the font box', () => {
		const layout = measure(text('aaaaaa bbbbbb cccc', 108, 400));
		// line height 25, ascent 16, descent 4: baseline (25 − 20) / 2 + 16
		expect(layout.baselineOffsetPx).toBe(18.5);
		expect(layout.contentHeightPx).toBe(75);
		expect(layout.verticalOverflow).toBe(false);
		expect(measure(text('aaaaaa bbbbbb cccc', 108, 74)).verticalOverflow).toBe(true);
	});

	it('treats a box without inner room as overflowing both ways', () => {
		const element = text('a', 20, 20);
		element.style.padding = 12;
		const layout = measure(element);
		expect(layout.horizontalOverflow).toBe(true);
		expect(layout.verticalOverflow).toBe(true);
	});
});
