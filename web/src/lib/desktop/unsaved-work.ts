// Work that quitting the app would lose, as the features that hold it describe it. A
// feature registers a function that says, when asked, what it holds unsaved ("3 photos
// have edits that are not written into their files yet") or null for nothing; the app's
// Quit asks the page through the shell's "quit-requested" event, and the shell warns with
// those texts before it quits. Closing the window only hides it, so nothing is lost there.
// Page thread only.

type Describe = () => string | null;

const registered = new Set<{ describe: Describe }>();

/**
 * Registers a description of unsaved work, asked each time the user quits. Returns the
 * function that unregisters it (call it when the work's owner goes away).
 */
export function registerUnsavedWork(describe: Describe): () => void {
	const entry = { describe };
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
			const text = describe();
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

/** Answers every quit question of the shell for the life of the page; returns the stop function. */
export function answerQuitQuestions(shell: QuitQuestions): () => void {
	let stopped = false;
	let stop: () => void = () => {};
	void shell
		.onQuitRequest((question) => {
			shell.answerQuit(question, unsavedWork()).catch((error) => console.error('Could not answer the quit question', error));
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
