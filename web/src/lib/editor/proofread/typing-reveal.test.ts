import { describe, expect, it } from 'vitest';
import { splitGraphemes, TypingReveal, type FrameScheduler } from './typing-reveal';

/** Frames run only when the test says so. */
class FakeFrames implements FrameScheduler {
	#next = 1;
	readonly pending = new Map<number, () => void>();

	request(callback: () => void): number {
		const handle = this.#next++;
		this.pending.set(handle, callback);
		return handle;
	}

	cancel(handle: number): void {
		this.pending.delete(handle);
	}

	/** Runs the frames due now (those a frame asks for wait for the next tick). */
	tick(times = 1): void {
		for (let index = 0; index < times; index += 1) {
			const due = [...this.pending.values()];
			this.pending.clear();
			due.forEach((callback) => callback());
		}
	}
}

function reveal(maxCharsPerFrame = 2, segmenter?: null) {
	const frames = new FakeFrames();
	const steps: string[] = [];
	const typing = new TypingReveal({ shown: (text) => steps.push(text), maxCharsPerFrame, frames, segmenter });
	return { frames, steps, typing };
}

const family = '👩‍👩‍👧‍👦';
const flag = '🇳🇴';
const skin = '👍🏽';
const accent = 'e\u0301';

describe('splitGraphemes', () => {
	it.each([
		['plain text', 'abc', ['a', 'b', 'c']],
		['a ZWJ family stays one cluster', `a${family}b`, ['a', family, 'b']],
		['a flag stays one cluster', `${flag}!`, [flag, '!']],
		['a skin tone stays with its hand', `${skin}${skin}`, [skin, skin]],
		['a combining accent stays with its letter', `${accent}x`, [accent, 'x']]
	])('%s', (_name, text, clusters) => {
		expect(splitGraphemes(text)).toEqual(clusters);
	});

	it('falls back to code points without a segmenter, never splitting a surrogate pair', () => {
		expect(splitGraphemes(`a😀b`, null)).toEqual(['a', '😀', 'b']);
	});
});

describe('TypingReveal', () => {
	it('shows at most maxCharsPerFrame clusters per frame and stops when all are shown', () => {
		const { frames, steps, typing } = reveal(2);
		typing.setText('Hello');
		expect(steps).toEqual([]);
		frames.tick(5);
		expect(steps).toEqual(['He', 'Hell', 'Hello']);
		expect(frames.pending.size).toBe(0);
	});

	it('never shows part of an emoji, a flag or a ZWJ sequence', () => {
		const text = `Hi ${family} ${flag}${skin} ok`;
		for (const perFrame of [1, 2, 3]) {
			const { frames, steps, typing } = reveal(perFrame);
			typing.setText(text);
			frames.tick(40);
			const clusters = splitGraphemes(text);
			const boundaries = new Set(clusters.map((_, index) => clusters.slice(0, index + 1).join('')));
			expect(steps.every((step) => boundaries.has(step)), `${perFrame} per frame: ${JSON.stringify(steps)}`).toBe(true);
			expect(steps.at(-1)).toBe(text);
		}
	});

	it('continues from what is shown when the text grows', () => {
		const { frames, steps, typing } = reveal(2);
		typing.setText('abcd');
		frames.tick();
		typing.setText('abcdefgh');
		frames.tick(3);
		expect(steps).toEqual(['ab', 'abcd', 'abcdef', 'abcdefgh']);
	});

	it('shows a cluster completed by a later chunk whole, never its first half then the rest', () => {
		const { frames, steps, typing } = reveal(2);
		// A stream can deliver a family in two pieces: the first person, then the joiners and the rest.
		typing.setText('ok 👩');
		frames.tick(3);
		typing.setText(`ok ${family}!`);
		frames.tick(3);
		expect(steps).toEqual(['ok', 'ok 👩', `ok ${family}!`]);
	});

	it('starts again from nothing when the text is replaced', () => {
		const { frames, steps, typing } = reveal(2);
		typing.setText('first notes');
		frames.tick(2);
		typing.setText('other');
		frames.tick(3);
		expect(steps).toEqual(['fi', 'firs', '', 'ot', 'othe', 'other']);
	});

	it('cancels its frame when disposed and ignores text afterwards', () => {
		const { frames, steps, typing } = reveal(2);
		typing.setText('abcdef');
		frames.tick();
		typing.dispose();
		expect(frames.pending.size).toBe(0);
		typing.setText('abcdefgh');
		frames.tick(5);
		expect(steps).toEqual(['ab']);
	});
});
