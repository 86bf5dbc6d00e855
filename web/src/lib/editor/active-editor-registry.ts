// The one editor that is open now (the stack editor host or the board page), as an
// adapter the assistant bridge reads and selects through, and a generation counter
// that moves whenever what the assistant would see may have changed: an editor
// registering or leaving, a selection change, a navigation, saved edits applied.
// Page thread only.

export interface EditorSnapshot {
	entityType: 'stack' | 'board';
	id: string;
	/** The subject's saved version number. */
	revision: number;
	selectedIds: string[];
	/** True while edits of this subject are unsent or unconfirmed. */
	pendingEdits: boolean;
}

export interface ActiveEditorAdapter {
	read(): EditorSnapshot | null | undefined;
	/** Selects the ids, or throws an error whose message the assistant sees. */
	select(ids: string[]): void | Promise<void>;
}

export const noEditorMessage = 'Open an editor before selecting content';

let current: ActiveEditorAdapter | null = null;
let generation = 0;

export function bumpEditorGeneration(): void {
	generation += 1;
}

export function editorGeneration(): number {
	return generation;
}

/**
 * Makes the adapter the current editor. The returned function removes it, but only
 * while it is still current: an editor's late clean-up never undoes the next one.
 */
export function registerActiveEditor(adapter: ActiveEditorAdapter): () => void {
	current = adapter;
	bumpEditorGeneration();
	return () => {
		if (current !== adapter) return;
		current = null;
		bumpEditorGeneration();
	};
}

export function readActiveEditor(): EditorSnapshot | null {
	return current?.read() ?? null;
}

export async function selectInActiveEditor(ids: string[]): Promise<void> {
	if (!current) throw new Error(noEditorMessage);
	await current.select(ids);
}

export const activeEditorRegistry = {
	bumpEditorGeneration,
	editorGeneration,
	registerActiveEditor,
	readActiveEditor,
	selectInActiveEditor
};
