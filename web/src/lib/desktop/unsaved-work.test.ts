// @vitest-environment jsdom
// The registry of unsaved work and the page's answer to the shell's quit question, through
// the real desktop adapter over a fake page object (its `listen` and `answerQuit`), with a
// real field in the page being typed in when the user quits and editors that hold typed text.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { desktopBridge } from './desktop-bridge';
import { holdTypedText } from '$lib/ui/typed-text';
import { answerQuitQuestions, keysNotReceived, lateKeysIn, lateSaveWaitMs, quitAnswerWithinMs, quitFinishWaitMs, registerUnsavedWork, unsavedWork } from './unsaved-work';

type Handler = (event: { event: string; payload: unknown }) => void;
type TestWindow = Window & { __VELMORA__?: unknown };

const unregister: Array<() => void> = [];
/** Lets every pending promise step run. */
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
const register = (...entry: Parameters<typeof registerUnsavedWork>) => unregister.push(registerUnsavedWork(...entry));

afterEach(() => {
	for (const stop of unregister.splice(0)) stop();
	document.body.replaceChildren();
	delete (window as TestWindow).__VELMORA__;
	vi.restoreAllMocks();
});

describe('the registry', () => {
	it('names the work of every registered owner that holds some, asked afresh each time', () => {
		let edited = 3;
		register(() => (edited > 0 ? `${edited} photos have edits that are not written into their files yet` : null));
		register(() => '  ');
		register(() => 'A story has text that is not saved');
		register(() => ['2 generated captions are not approved yet', ' ']);
		expect(unsavedWork()).toEqual([
			'3 photos have edits that are not written into their files yet',
			'A story has text that is not saved',
			'2 generated captions are not approved yet'
		]);
		edited = 0;
		expect(unsavedWork()).toEqual(['A story has text that is not saved', '2 generated captions are not approved yet']);
	});

	it('drops an owner once it unregisters, and skips one whose description fails', () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const stop = registerUnsavedWork(() => 'gone soon');
		register(() => {
			throw new Error('broken');
		});
		register(() => 'kept');
		stop();
		stop();
		expect(unsavedWork()).toEqual(['kept']);
		expect(error).toHaveBeenCalled();
	});
});

describe('the quit question', () => {
	function installShell(keysReceived?: () => number) {
		const handlers = new Map<string, Set<Handler>>();
		const answers: Array<[number, string[]]> = [];
		(window as TestWindow).__VELMORA__ = {
			keysReceived,
			invoke: async () => null,
			listen(event: string, handler: Handler) {
				if (!handlers.has(event)) handlers.set(event, new Set());
				handlers.get(event)!.add(handler);
				return () => handlers.get(event)!.delete(handler);
			},
			async answerQuit(question: number, work: string[]) {
				answers.push([question, work]);
			}
		};
		const emit = (payload: unknown) => {
			for (const handler of handlers.get('quit-requested') ?? []) handler({ event: 'quit-requested', payload });
		};
		return { answers, emit, listening: () => handlers.get('quit-requested')?.size ?? 0 };
	}

	it('answers each question with its number and what would be lost, nothing for none', async () => {
		const shell = installShell();
		const stop = answerQuitQuestions(desktopBridge);
		await vi.waitFor(() => expect(shell.listening()).toBe(1));

		// Each answer leaves once the work had its moment to finish, so each waits for its own.
		const ask = async (question: number) => {
			const before = shell.answers.length;
			shell.emit({ question });
			await vi.waitFor(() => expect(shell.answers).toHaveLength(before + 1));
		};
		await ask(1);
		let edited = true;
		register(() => (edited ? '1 photo has edits that are not written into its file yet' : null));
		await ask(2);
		edited = false;
		await ask(3);
		// Not a question: no answer.
		shell.emit({ question: 'x' });
		shell.emit(null);

		await settled();
		expect(shell.answers).toEqual([
			[1, []],
			[2, ['1 photo has edits that are not written into its file yet']],
			[3, []]
		]);
		await settled();
		stop();
		expect(shell.listening()).toBe(0);
	});

	it('saves the field being typed in, lets the owners finish, and names what is still unsaved', async () => {
		const shell = installShell();
		// A field that saves on blur when its text changed, as every text field does; its
		// saves stay on their way until the owner's finishing takes them.
		const field = document.createElement('input');
		document.body.append(field);
		const onTheirWay: string[] = [];
		const taken: string[] = [];
		let handed = '';
		field.addEventListener('blur', () => {
			if (field.value !== handed) onTheirWay.push((handed = field.value));
		});
		const waits: number[] = [];
		register(
			() => (onTheirWay.length > 0 ? 'Text is not saved yet' : null),
			async (withinMs) => {
				waits.push(withinMs);
				if (waits.length === 1) {
					taken.push(...onTheirWay.splice(0));
					// Keys the page was still catching up on land in the field meanwhile.
					expect(document.activeElement).toBe(field);
					field.value = 'Morning at dawn';
				}
				// The late save is taken too, unless the service is too slow for its wait.
				else if (field.dataset.slow !== 'yes') taken.push(...onTheirWay.splice(0));
				// Keys still coming during the last wait.
				if (field.dataset.lateKeys === 'yes') field.value += ', boats';
			}
		);
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		register(
			() => null,
			async () => {
				throw new Error('broken');
			}
		);
		const stop = answerQuitQuestions(desktopBridge);
		await vi.waitFor(() => expect(shell.listening()).toBe(1));

		field.focus();
		field.value = 'Morning';
		shell.emit({ question: 1 });
		await vi.waitFor(() => expect(shell.answers).toHaveLength(1));
		expect(shell.answers[0]).toEqual([1, []]);
		expect(taken).toEqual(['Morning', 'Morning at dawn']);
		expect(waits).toHaveLength(2);
		expect(waits[0]).toBeGreaterThan(quitFinishWaitMs - 100);
		expect(waits[1]).toBeGreaterThan(lateSaveWaitMs - 100);
		expect(quitFinishWaitMs + lateSaveWaitMs).toBeLessThan(3000);
		expect(document.activeElement).toBe(field);
		expect(error).toHaveBeenCalled();

		// A service too slow for the late save's wait: the late text is named.
		field.dataset.slow = 'yes';
		waits.length = 0;
		field.value = 'Evening';
		shell.emit({ question: 2 });
		await vi.waitFor(() => expect(shell.answers).toHaveLength(2));
		expect(shell.answers[1]).toEqual([2, ['Text is not saved yet']]);
		expect(onTheirWay).toEqual(['Morning at dawn']);

		// Keys that reach the field during the last wait are saved right before the answer,
		// which names them as on their way.
		field.dataset.slow = 'no';
		field.dataset.lateKeys = 'yes';
		onTheirWay.length = 0;
		shell.emit({ question: 3 });
		await vi.waitFor(() => expect(shell.answers).toHaveLength(3));
		expect(shell.answers[2]).toEqual([3, ['Text is not saved yet']]);
		expect(onTheirWay).toEqual(['Morning at dawn, boats, boats']);
		stop();
	});

	it('hands held drafts to their save, lets those saves go on their way before the owners wait, and names what cannot be saved', async () => {
		const shell = installShell();
		// An edit engine: it takes what reached it when it is asked to finish.
		const reached: string[] = [];
		const taken: string[] = [];
		register(
			() => (reached.length > 0 ? `${reached.length} edits are not saved yet` : null),
			async () => void taken.push(...reached.splice(0))
		);
		// A note kept apart from its field: its save waits its turn before it reaches the engine.
		let note: string | null = 'Buy rope';
		let onItsWay: Promise<void> = Promise.resolve();
		unregister.push(
			holdTypedText({
				save() {
					if (note === null) return;
					const text = note;
					note = null;
					onItsWay = new Promise((resolve) => setTimeout(resolve, 20)).then(() => void reached.push(text));
				},
				unsaved: () => (note !== null ? 'A board note is not saved yet' : null),
				settle: () => onItsWay
			})
		);
		// A title over its limit, which nothing saves.
		unregister.push(holdTypedText({ unsaved: () => 'The title is over its limit and not saved' }));
		const stop = answerQuitQuestions(desktopBridge);
		await vi.waitFor(() => expect(shell.listening()).toBe(1));

		expect(unsavedWork()).toEqual(['A board note is not saved yet', 'The title is over its limit and not saved']);
		shell.emit({ question: 1 });
		await vi.waitFor(() => expect(shell.answers).toHaveLength(1));
		expect(shell.answers[0]).toEqual([1, ['The title is over its limit and not saved']]);
		expect(taken).toEqual(['Buy rope']);
		stop();
	});

	it('saves once the keys the window handed before the quit have reached the page, however slowly they come', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'Date'] });
		try {
			// A page busy with each key: they reach it 600 ms apart, longer than any pause
			// a person makes between keys, so only their count tells the last one came.
			let received = 10;
			const shell = installShell(() => received);
			const field = document.createElement('input');
			document.body.append(field);
			const saved: string[] = [];
			field.addEventListener('blur', () => saved.push(field.value));
			const stop = answerQuitQuestions(desktopBridge);
			await vi.advanceTimersByTimeAsync(0);
			expect(shell.listening()).toBe(1);

			field.focus();
			field.value = 'Tide';
			shell.emit({ question: 1, keys: 13 });
			for (const key of ['!', '!', '!']) {
				await vi.advanceTimersByTimeAsync(600);
				field.value += key;
				received += 1;
			}
			await vi.advanceTimersByTimeAsync(quitAnswerWithinMs);
			expect(shell.answers).toEqual([[1, []]]);
			expect(saved.at(-1)).toBe('Tide!!!');
			expect(document.activeElement).toBe(field);

			// Keys that never reach the page are named, and the answer still leaves in time.
			saved.length = 0;
			shell.emit({ question: 2, keys: 15 });
			await vi.advanceTimersByTimeAsync(quitAnswerWithinMs);
			expect(shell.answers[1]).toEqual([2, [keysNotReceived]]);
			expect(quitAnswerWithinMs).toBeLessThan(3000);

			// A question that says nothing of keys waits for none (only for the next frame).
			shell.emit({ question: 3 });
			await vi.advanceTimersByTimeAsync(200);
			expect(shell.answers[2]).toEqual([3, []]);

			// Keys typed into a frame (an e-mail preview) never reach the page's count; with the
			// focus in the frame none is awaited, and none is named.
			const frame = document.createElement('iframe');
			document.body.append(frame);
			frame.focus();
			expect(document.activeElement).toBe(frame);
			shell.emit({ question: 4, keys: 19 });
			await vi.advanceTimersByTimeAsync(200);
			expect(shell.answers[3]).toEqual([4, []]);
			stop();
		} finally {
			vi.useRealTimers();
		}
	});

	it('stops listening when stopped before the shell took the listener', async () => {
		const shell = installShell();
		answerQuitQuestions(desktopBridge)();
		await settled();
		expect(shell.listening()).toBe(0);
	});
});

describe('keys typed right before a click', () => {
	/** The window's page object: the page's count, and the window's answer to how many it handed (never, for none). */
	function installShell(keysReceived: () => number, handed: number | null) {
		let asked = 0;
		(window as TestWindow).__VELMORA__ = {
			keysReceived,
			invoke: async () => null,
			keysHanded: () => {
				asked += 1;
				return handed === null ? new Promise(() => {}) : Promise.resolve(handed);
			}
		};
		return { asked: () => asked };
	}

	/** Runs `lateKeysIn` to its end, at most `withinMs` later; when it ended and with what. */
	async function waitFor(withinMs: number, onTheWay: () => Promise<void> = async () => {}) {
		const started = performance.now();
		let ended: { at: number; lateKeys: boolean } | null = null;
		void lateKeysIn(desktopBridge).then((lateKeys) => (ended = { at: performance.now() - started, lateKeys }));
		await onTheWay();
		await vi.advanceTimersByTimeAsync(withinMs);
		return ended as { at: number; lateKeys: boolean } | null;
	}

	it('waits for the keys the window handed until they are in, within the quit answer\'s budget, and for nothing outside the app', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'Date'] });
		try {
			// A busy page takes the three keys typed before the click 600 ms apart, after it.
			let received = 10;
			const shell = installShell(() => received, 13);
			const arrived = await waitFor(quitAnswerWithinMs, async () => {
				for (let key = 0; key < 3; key += 1) {
					await vi.advanceTimersByTimeAsync(600);
					received += 1;
				}
			});
			expect(arrived?.lateKeys).toBe(true);
			expect(arrived!.at).toBeGreaterThanOrEqual(1800);
			expect(arrived!.at).toBeLessThan(2000);
			expect(shell.asked()).toBe(1);

			// Every key in already: at once, nothing to save.
			expect(await waitFor(50)).toEqual({ at: expect.any(Number), lateKeys: false });

			// Keys that never come, and a window that never answers, hold it up for the budget only.
			installShell(() => received, 20);
			expect((await waitFor(quitAnswerWithinMs + 200))?.at).toBeLessThanOrEqual(quitAnswerWithinMs + 100);
			installShell(() => received, null);
			expect((await waitFor(quitAnswerWithinMs + 200))?.at).toBeLessThanOrEqual(quitAnswerWithinMs + 100);

			// Outside the app the page cannot count keys: nothing is asked or awaited.
			delete (window as TestWindow).__VELMORA__;
			expect(await waitFor(0)).toEqual({ at: 0, lateKeys: false });
		} finally {
			vi.useRealTimers();
		}
	});
});
