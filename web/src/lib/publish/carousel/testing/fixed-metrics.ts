// A text measuring context with fixed metrics for Node tests: every character is half the
// font size wide (a CJK character a full size, a combining mark nothing), ascent 0.8 and descent 0.2 of the size.

import type { TextMeasureContext, TextMetricsLike } from '../measure';

const combining = /\p{M}/u;
const wide = /\p{Script=Han}|\p{Script=Hiragana}|\p{Script=Katakana}|\p{Script=Hangul}/u;

export class FixedMetricsContext implements TextMeasureContext {
	font = '400 10px serif';

	get size(): number {
		return Number(/(\d+(?:\.\d+)?)px/.exec(this.font)?.[1] ?? 10);
	}

	measureText(text: string): TextMetricsLike {
		let width = 0;
		for (const character of text) width += combining.test(character) ? 0 : wide.test(character) ? this.size : this.size / 2;
		return { width, fontBoundingBoxAscent: this.size * 0.8, fontBoundingBoxDescent: this.size * 0.2 };
	}
}

export const testFamilies = { serif: 'Test Serif', sans: 'Test Sans' };
