/**
 * Where the zine editor meets the parts built beside it: the book preview dialog and the
 * photo resolution and replacement dialog. Each is a loader of a Svelte component, null
 * until the application wires it in; the editor hides the button that opens a missing one.
 */
import type { Component } from 'svelte';
import type { ZineDocument } from '../zine-document';
import type { ZineMediaMap } from '../zine-print';

export interface PreviewDialogProps {
	document: ZineDocument;
	title: string;
	mediaById: ZineMediaMap;
	onclose: () => void;
}

export interface ResolutionDialogProps {
	stackId: string;
	mediaId: string;
	document: ZineDocument;
	mediaById: ZineMediaMap;
	onclose: () => void;
}

export type ComponentLoader<Props extends Record<string, unknown>> = () => Promise<Component<Props>>;

export const zineEditorSeams: {
	previewDialog: ComponentLoader<PreviewDialogProps & Record<string, unknown>> | null;
	resolutionDialog: ComponentLoader<ResolutionDialogProps & Record<string, unknown>> | null;
} = {
	previewDialog: null,
	resolutionDialog: null
};
