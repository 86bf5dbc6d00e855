// Work that quitting the app would lose, as the features that hold it describe it. A
// feature registers a function that says, when asked, what it holds unsaved ("3 photos
// have edits that are not written into their files yet") or null for nothing, and may
// register how that work gets finished when the user quits (edits on their way to the
// service get a moment to be taken). The app's Quit asks the page through the shell's
// "quit-requested" event; the page first saves the field being typed in, as leaving it
// would, lets the owners finish, and answers with what is still unsaved, which the shell
// names in a warning before it quits. Closing the window only hides it, so nothing is lost
// there. Page thread only.

import { saveTypedTextInPlace } from '$lib/ui/typed-text';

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
 * What quitting now would lose: the non-blank descriptions, in the order registered. A
 * description that throws is left out (and logged): one broken feature must not keep the
 * others' work from being named, nor the user from quitting.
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
	return texts;
}

/** The shell's side of the question: its event and the page's answer. */
export interface QuitQuestions {
	onQuitRequest(handler: (question: number) => void): Promise<() => void>;
	answerQuit(question: number, unsavedWork: string[]): Promise<void>;
}

/** Lets every owner finish its work within `withinMs`; an owner that fails is logged. */
async function finishRegistered(withinMs: number): Promise<void> {
	const finishing = [...registered].map(async ({ finish }) => {
		try {
			await finish?.(withinMs);
		} catch (error) {
			console.error('Could not finish unsaved work', error);
		}
	});
	await Promise.all(finishing);
}

/**
 * Saves the field being typed in and lets every owner finish its work, each within the
 * wait; an owner that fails is logged and described like the others. The field is saved
 * again after the wait, so text typed meanwhile (keys the page was still catching up on
 * when the user quit) is saved too and gets a shorter wait of its own; what is still on
 * its way then is named.
 */
export async function finishUnsavedWork(
	saveTypedText: () => void = saveTypedTextInPlace,
	withinMs = quitFinishWaitMs,
	lateWithinMs = lateSaveWaitMs
): Promise<void> {
	saveTypedText();
	await finishRegistered(withinMs);
	saveTypedText();
	await finishRegistered(lateWithinMs);
}

/**
 * Answers every quit question of the shell for the life of the page, after finishing what
 * can be finished; returns the stop function.
 */
export function answerQuitQuestions(shell: QuitQuestions, finish: () => Promise<void> = finishUnsavedWork): () => void {
	let stopped = false;
	let stop: () => void = () => {};
	void shell
		.onQuitRequest((question) => {
			finish()
				.catch((error) => console.error('Could not finish unsaved work', error))
				.then(() => shell.answerQuit(question, unsavedWork()))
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
