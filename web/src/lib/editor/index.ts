export {
	activeEditorRegistry,
	bumpEditorGeneration,
	editorGeneration,
	readActiveEditor,
	registerActiveEditor,
	selectInActiveEditor,
	type ActiveEditorAdapter,
	type EditorSnapshot
} from './active-editor-registry';
export { editorSelection } from './editor-selection.svelte';
