// Work that quitting the app would lose, as the features that hold it describe it. A
// feature registers a function that says, when asked, what it holds unsaved ("3 photos
// have edits that are not written into their files yet") or null for nothing, and may
// register how that work gets finished when the user quits (edits on their way to the
// service get a moment to be taken). The app's Quit asks the page through the shell's
// "quit-requested" event; once the keys the window handed the page before it have reached
// the page, the page saves what is being typed, as leaving its field would (the focused
// field and every editor that holds typed text, `lib/ui/typed-text`), lets the owners finish, and answers with what is still unsaved, typed text that could
// not be saved included, which the shell names in a warning before it quits. Closing the
// window only hides it, so nothing is lost there. Page thread only.

import { afterNextPaint } from '$lib/ui/after-next-paint';
import { saveTypedTextInPlace, settleTypedText, unsavedTypedText } from '$lib/ui/typed-text';
import { confirmDialog } from './desktop-bridge';

type Describe = () => string | readonly string[] | null;
/** Finishes what can be finished within `withinMs`; what is not finished then is described. */
type Finish = (withinMs: number) => Promise<unknown>;

/**
 * How long the owners may take to finish before the page answers: first what the quit
 * found, then what the field saved late (keys typed right before Quit reach the field
 * while the first wait runs, and their save would otherwise always be named as on its
 * way). Without an answer after 3 s the shell asks the user instead, so the answer
 * leaves well within that even on a busy page.
 */
export const quitFinishWaitMs = 1200;
export const lateSaveWaitMs = 800;

/**
 * The shell asks the user instead when the answer takes 3 s; the page answers within this,
 * so a page busy with keys still answers in time.
 */
export const quitAnswerWithinMs = 2700;

/**
 * Named when keys the window handed the page before the quit have not reached it by the
 * time it answers: they would be lost, so the user is asked.
 */
export const keysNotReceived = 'Text typed right before Quit is not saved yet: the page has not received it';

/** How often the page looks whether the keys it waits for have come. */
const keysPollMs = 10;

/**
 * Resolves true once `received()` reaches `handed`, false when `withinMs` passed first.
 * Keys typed right before Quit reach the page one after another, as slowly as a busy page
 * takes them: only their count says they are all in their fields. A page that cannot count
 * (null) waits for none.
 */
export async function keysArrived(handed: number, received: () => number | null, withinMs: number): Promise<boolean> {
	const until = performance.now() + withinMs;
	for (;;) {
		const count = received();
		if (count === null || count >= handed) return true;
		const left = until - performance.now();
		if (left <= 0) return false;
		await new Promise((resolve) => setTimeout(resolve, Math.min(keysPollMs, left)));
	}
}

/**
 * Whether the keys the window hands go to a frame of the page (an e-mail preview, an embedded
 * player): its document is not the page's, whose count never sees them. The page takes its
 * input in order, so once a frame has the focus no key for the page's own fields is on its way.
 */
function focusInFrame(): boolean {
	return document.activeElement instanceof HTMLIFrameElement;
}

/** The page's count of keys, but none awaited while a frame has the focus (its keys are the frame's). */
function receivedOnPage(shell: Pick<QuitQuestions, 'keysReceived'>): () => number | null {
	return () => (focusInFrame() ? null : shell.keysReceived());
}

/** The window's count of the keys handed, asked for, and the page's own. */
export interface KeysHandedCount {
	/** The count `keysReceived` reaches once the keys handed so far are in; null when the window does not say. */
	keysHanded(): Promise<number | null>;
	keysReceived(): number | null;
}

/**
 * Waits within `withinMs` (the quit answer's budget by default) for the keys the window has
 * handed the page when asked: keys typed into a field right before a click on what acts on
 * it (Publish), which a busy page receives after the click. They go to their field
 * (`lib/ui/late-keys`), which saves them, done by the next frame. Resolves true when keys
 * came meanwhile, so their save is on its way; outside the app, or when the window does not
 * answer in time, waits for nothing more. Never rejects.
 */
export async function lateKeysIn(shell: KeysHandedCount, withinMs = quitAnswerWithinMs): Promise<boolean> {
	const before = shell.keysReceived();
	if (before === null) return false;
	const until = performance.now() + withinMs;
	let timer: ReturnType<typeof setTimeout> | undefined;
	const handed = await Promise.race([
		shell.keysHanded().catch(() => null),
		new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), withinMs)))
	]);
	clearTimeout(timer);
	if (handed !== null) await keysArrived(handed, receivedOnPage(shell), Math.max(0, until - performance.now()));
	if ((shell.keysReceived() ?? before) === before) return false;
	await afterNextPaint();
	return true;
}

/** Waits within `withinMs` for the keys handed before the quit; true once they are all in. */
export type KeysIn = (withinMs: number) => Promise<boolean>;

const registered = new Set<{ describe: Describe; finish?: Finish }>();

/**
 * Registers a description of unsaved work, asked each time the user quits (one text, or
 * several), and how to finish that work first, when it can be. Returns the function that
 * unregisters it (call it when the work's owner goes away).
 */
export function registerUnsavedWork(describe: Describe, finish?: Finish): () => void {
	const entry = { describe, finish };
	registered.add(entry);
	return () => {
		registered.delete(entry);
	};
}

/**
 * What quitting now would lose: the non-blank descriptions, in the order registered, then
 * the typed text that is not saved. A description that throws is left out (and logged):
 * one broken feature must not keep the others' work from being named, nor the user from
 * quitting.
 */
export function unsavedWork(): string[] {
	const texts: string[] = [];
	for (const { describe } of registered) {
		try {
			for (const text of [describe() ?? []].flat())
				if (typeof text === 'string' && text.trim() !== '') texts.push(text.trim());
		} catch (error) {
			console.error('Could not describe unsaved work', error);
		}
	}
	return [...texts, ...unsavedTypedText()];
}

/** The shell's side of the question: its event, the keys the page received, and the page's answer. */
export interface QuitQuestions {
	onQuitRequest(handler: (question: number, keysHanded: number) => void): Promise<() => void>;
	answerQuit(question: number, unsavedWork: string[]): Promise<void>;
	/** The key presses the page has received; null when it cannot tell. */
	keysReceived(): number | null;
}

/**
 * Lets every owner finish its work within `withinMs`; an owner that fails is logged. Saves
 * of typed text that wait their turn go on their way first, so the owners' waits (the
 * edit engine's) find them.
 */
async function finishRegistered(withinMs: number): Promise<void> {
	const started = Date.now();
	await settleTypedText(withinMs);
	const left = Math.max(0, withinMs - (Date.now() - started));
	const finishing = [...registered].map(async ({ finish }) => {
		try {
			await finish?.(left);
		} catch (error) {
			console.error('Could not finish unsaved work', error);
		}
	});
	await Promise.all(finishing);
}

/**
 * Once the keys handed before the quit are in (`keysIn`), saves what is being typed and
 * lets every owner finish its work, each within the wait; an owner that fails is logged
 * and described like the others. Keys still on their way then get what the owners left of
 * the time, and what is typed is saved again, so they are saved too and get a shorter wait
 * of their own; and once more right before the answer, so keys that came during that wait
 * are on their way and named with the rest. All of it within `quitAnswerWithinMs`.
 */
export async function finishUnsavedWork(
	keysIn: KeysIn = async () => true,
	saveTypedText: () => void = saveTypedTextInPlace,
	withinMs = quitFinishWaitMs,
	lateWithinMs = lateSaveWaitMs
): Promise<void> {
	const started = performance.now();
	const left = () => Math.max(0, quitAnswerWithinMs - (performance.now() - started));
	await keysIn(Math.max(0, left() - withinMs - lateWithinMs));
	// What the last keys set going in their editors (a rich-text field hands its text on
	// after its transaction) is done by the next frame: saved then, it is saved in one piece.
	await afterNextPaint();
	saveTypedText();
	await finishRegistered(Math.min(withinMs, Math.max(0, left() - lateWithinMs)));
	await keysIn(Math.max(0, left() - lateWithinMs));
	saveTypedText();
	await finishRegistered(Math.min(lateWithinMs, left()));
	saveTypedText();
}

/**
 * Answers every quit question of the shell for the life of the page, after finishing what
 * can be finished; keys the window handed the page that have not reached it by then are
 * named, unless a frame has the focus. Returns the stop function.
 */
export function answerQuitQuestions(shell: QuitQuestions, finish: (keysIn: KeysIn) => Promise<void> = finishUnsavedWork): () => void {
	let stopped = false;
	let stop: () => void = () => {};
	void shell
		.onQuitRequest((question, keysHanded) => {
			// Keys typed into a frame are not the page's to count: none is awaited then.
			const received = receivedOnPage(shell);
			finish((withinMs) => keysArrived(keysHanded, received, withinMs))
				.catch((error) => console.error('Could not finish unsaved work', error))
				.then(() => {
					const missing = (received() ?? keysHanded) < keysHanded;
					return shell.answerQuit(question, [...unsavedWork(), ...(missing ? [keysNotReceived] : [])]);
				})
				.catch((error) => console.error('Could not answer the quit question', error));
		})
		.then((unlisten) => {
			if (stopped) unlisten();
			else stop = unlisten;
		});
	return () => {
		stopped = true;
		stop();
	};
}

/**
 * Asks, before the page is left for another of the app's pages, whether to leave all the
 * same and lose the typed text named; true to leave.
 */
export function confirmLeavingUnsavedText(unsaved: readonly string[]): Promise<boolean> {
	const list = unsaved.map((text) => `• ${text}`).join('\n');
	return confirmDialog(`Leave this page and lose what is not saved?\n\n${list}`, 'Unsaved work', { ok: '_Leave Anyway', cancel: '_Stay' });
}
