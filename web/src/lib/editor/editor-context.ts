/**
 * The contexts the visual editor gives every editor component: which stack is open and
 * whose it is, the boot data, and the block and slot actions an editor permits. Set
 * once by the shell; read with the getters (which fall back to empty values outside a
 * shell, so a component can be tested alone). Page thread only.
 */
import { getContext, hasContext, setContext } from 'svelte';
import type { ServiceRecord, StackRecord } from '$lib/api/records';
import type { EditorMode } from './editor-mode';

export interface EditorContext {
	editor: EditorMode;
	stackId: string;
	/** The owner's account id; every action an editor pushes carries it. */
	uid: string;
}

export interface EditorBootData {
	stack: StackRecord | null;
	parentStack: StackRecord | null;
	media: ServiceRecord[];
	childStacks: StackRecord[];
}

const editorKey = Symbol('editor');
const bootKey = Symbol('editorBootData');
const allowedKey = Symbol('allowedActions');

export function setEditorContext(value: EditorContext): void {
	setContext(editorKey, value);
}

export function editorContext(): EditorContext {
	return hasContext(editorKey) ? getContext<EditorContext>(editorKey) : { editor: 'issue', stackId: '', uid: '' };
}

export function setEditorBootData(value: EditorBootData): void {
	setContext(bootKey, value);
}

export function editorBootData(): EditorBootData | null {
	return hasContext(bootKey) ? getContext<EditorBootData>(bootKey) : null;
}

export function setAllowedActions(actions: readonly string[]): void {
	setContext(allowedKey, actions);
}

/** Whether the open editor permits an action; without a list everything is permitted. */
export function actionAllowed(name: string): boolean {
	if (!hasContext(allowedKey)) return true;
	return getContext<readonly string[]>(allowedKey).includes(name);
}
