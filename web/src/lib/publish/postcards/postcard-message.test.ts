import { describe, expect, it } from 'vitest';
import { messageBox, messageFont } from './card-geometry';
import { isPrintableMessage, messageErrors, wrapPostcardMessage, type MeasureText } from './postcard-message';

// A typewriter face: every character is 6 pt wide, so the 153 pt box holds 25 characters.
const charWidth = 6;
const monospace: MeasureText = (text) => [...text].length * charWidth;
const perLine = Math.floor(messageBox.width / charWidth);

describe('print face characters', () => {
	it.each([
		['plain ASCII with tab and line breaks', 'Hi there!\tSee you\r\nsoon ~', true],
		['U+0137 (last before the gap)', '\u0137', true],
		['U+0138 kra is missing from the face', '\u0138', false],
		['U+0139 (first after the gap)', '\u0139', true],
		['U+0149 n preceded by apostrophe is missing', '\u0149', false],
		['U+014A eng', '\u014a', true],
		['the euro sign', 'Only 3 \u20ac', true],
		['the rupee sign next to it', '\u20b9', false],
		['an emoji', 'Sun \u{1F31E}', false],
		['a flag (two regional indicators)', '\u{1F1EE}\u{1F1F9}', false],
		['e and a combining acute compose to U+00E9', 'Cafe\u0301', true],
		['n and a combining cedilla compose to U+0146', 'n\u0327', true],
		['q and a combining acute have no composed form', 'q\u0301', false],
		['a control character', 'bell\u0007', false],
		['fi ligature U+FB01', '\ufb01ne', true]
	])('%s', (_name, text, printable) => {
		expect(isPrintableMessage(text)).toBe(printable);
	});
});

describe('wrapPostcardMessage', () => {
	it('fits 17 lines in the box and centres the block vertically', () => {
		const one = wrapPostcardMessage('Hello', monospace);
		expect(one).toMatchObject({ lines: ['Hello'], maxLines: 17, error: null });
		expect(one.y).toBeCloseTo(messageBox.y + (messageBox.height - messageFont.lineHeight) / 2, 6);

		const seventeen = wrapPostcardMessage(Array.from({ length: 17 }, (_, i) => `line ${i}`).join('\n'), monospace);
		expect(seventeen.error).toBeNull();
		expect(seventeen.y).toBeCloseTo(messageBox.y + (messageBox.height - 17 * messageFont.lineHeight) / 2, 6);

		const eighteen = wrapPostcardMessage(Array.from({ length: 18 }, (_, i) => `line ${i}`).join('\n'), monospace);
		expect(eighteen).toMatchObject({ maxLines: 17, error: messageErrors.tooTall });
		expect(eighteen.lines).toHaveLength(18);
		expect(eighteen.y).toBe(messageBox.y);
	});

	it('breaks at spaces, dropping the spaces at each break, and keeps a word exactly as wide as the box', () => {
		const a = 'a'.repeat(10);
		const b = 'b'.repeat(14);
		const full = 'c'.repeat(perLine);
		expect(wrapPostcardMessage(`${a}   ${b} ${full}`, monospace)).toMatchObject({ lines: [a, b, full], error: null });
		// The spaces that overflow a full line start no line of their own.
		expect(wrapPostcardMessage(`${full}   x`, monospace).lines).toEqual([full, 'x']);
	});

	it('normalises line breaks and tabs, keeps blank lines and trims the note', () => {
		const wrapped = wrapPostcardMessage('  \r\nDear Ada,\r\rSee\tyou\n  ', monospace);
		expect(wrapped.lines).toEqual(['Dear Ada,', '', 'See    you']);
	});

	it('measures with a tolerance of a thousandth of a point', () => {
		const justOver: MeasureText = (text) => (text === 'x' ? messageBox.width + 0.0009 : monospace(text));
		expect(wrapPostcardMessage('x', justOver).error).toBeNull();
		const over: MeasureText = (text) => (text === 'x' ? messageBox.width + 0.002 : monospace(text));
		expect(wrapPostcardMessage('x', over).error).toBe(messageErrors.wordTooWide);
	});

	// Two points a character: 76 to a line, so length limits are reached before height.
	const narrow: MeasureText = (text) => [...text].length * 2;
	it.each([
		['451 characters, which would also be too tall', 'x\n'.repeat(225) + 'x', messageErrors.tooLong],
		['450 characters between spaces that are trimmed', `   ${'abcd '.repeat(89)}abcde   `, null],
		['450 accented letters typed with combining accents', `${'e\u0301'.repeat(9)} `.repeat(45).trim() + '\u00e9', null],
		['a word wider than the box', `Look: ${'w'.repeat(77)}`, messageErrors.wordTooWide],
		['an emoji in an over-long note: the print face message wins', `\u{1F30A}${'x '.repeat(300)}`, messageErrors.characters]
	])('%s', (_name, text, error) => {
		expect(wrapPostcardMessage(text, narrow).error).toBe(error);
	});
});
