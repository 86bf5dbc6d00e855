// @vitest-environment jsdom
// The road every typed text's save takes: the focused field left, the held drafts handed to
// their saves, what cannot be saved named, and saves that wait their turn named until they
// reach the engine.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { holdTypedText, holdUntilHandedOver, saveTypedText, settleTypedText, unsavedTypedText } from './typed-text';

const release: Array<() => void> = [];
const hold = (...held: Parameters<typeof holdTypedText>) => release.push(holdTypedText(...held));

afterEach(() => {
	for (const stop of release.splice(0)) stop();
	document.body.replaceChildren();
	vi.restoreAllMocks();
});

describe('typed text', () => {
	it('leaves the focused field and hands every held draft to its save; a broken editor keeps none of the others from it', () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const field = document.createElement('input');
		document.body.append(field);
		const saved: string[] = [];
		field.addEventListener('blur', () => saved.push('field'));
		let note: string | null = 'Buy rope';
		hold({
			save: () => {
				throw new Error('broken');
			},
			unsaved: () => {
				throw new Error('broken');
			}
		});
		hold({
			save: () => {
				if (note !== null) saved.push(note);
				note = null;
			},
			unsaved: () => (note !== null ? 'A board note is not saved yet' : null)
		});
		hold({ unsaved: () => '  The title is over its limit and not saved ' });

		field.focus();
		expect(unsavedTypedText()).toEqual(['A board note is not saved yet', 'The title is over its limit and not saved']);
		expect(saveTypedText()).toBe(field);
		expect(saved).toEqual(['field', 'Buy rope']);
		expect(unsavedTypedText()).toEqual(['The title is over its limit and not saved']);
		expect(error).toHaveBeenCalled();
	});

	it('names a save that waits its turn until it is handed over, and then lets it go', async () => {
		let handOver!: () => void;
		holdUntilHandedOver(new Promise<void>((resolve) => (handOver = resolve)), 'A change to the board is not saved yet');
		expect(unsavedTypedText()).toEqual(['A change to the board is not saved yet']);
		const settling = settleTypedText(10_000);
		handOver();
		await settling;
		expect(unsavedTypedText()).toEqual([]);
		// A save that fails on its way is let go too: the engine or its editor says why.
		holdUntilHandedOver(Promise.reject(new Error('Board is no longer loaded')), 'A change to the board is not saved yet');
		await vi.waitFor(() => expect(unsavedTypedText()).toEqual([]));
	});

	it('waits for the saves on their way at most the given time', async () => {
		vi.useFakeTimers();
		try {
			hold({ unsaved: () => null, settle: () => new Promise(() => {}) });
			let settled = false;
			void settleTypedText(500).then(() => (settled = true));
			await vi.advanceTimersByTimeAsync(499);
			expect(settled).toBe(false);
			await vi.advanceTimersByTimeAsync(1);
			expect(settled).toBe(true);
		} finally {
			vi.useRealTimers();
		}
	});
});
