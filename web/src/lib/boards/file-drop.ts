// What a drag over a drop target means: an in-app media drag or a drag of files, which
// of the dragged items a target takes, the drop effect, and the text an active drop area
// shows. Pure; any thread.

import { isUploadableFile, type TypedFile, type UploadFilterOptions } from '$lib/uploads/upload-files';

/** The drag type of a tile dragged inside the app; its data is the media (or local) id. */
export const mediaAssetDragType = 'application/x-media-asset';

export const oneFileAtATimeMessage = 'You can only upload one file at a time.';

export interface DragItemLike {
	kind: string;
	type: string;
}

export function isMediaAssetDrag(types: readonly string[] | ArrayLike<string> | null | undefined): boolean {
	return Array.from(types ?? []).includes(mediaAssetDragType);
}

export function isFileDrag(types: readonly string[] | ArrayLike<string> | null | undefined): boolean {
	return Array.from(types ?? []).includes('Files');
}

/** The dragged files (items of kind "file") as far as their types are known. */
export function draggedFiles(items: ArrayLike<DragItemLike> | null | undefined): TypedFile[] {
	return Array.from(items ?? [])
		.filter((item) => item.kind === 'file')
		.map((item) => ({ type: item.type }));
}

/** A file drag is taken when one item passes the filter, or when the items carry no types at all. */
export function dragPassesFilter(files: readonly TypedFile[], filter: UploadFilterOptions): boolean {
	if (files.length === 0 || files.every((file) => !file.type)) return true;
	return files.some((file) => isUploadableFile(file, filter));
}

/** "copy" with Shift or Ctrl held, else "move". */
export function dropEffectFor(event: { shiftKey?: boolean; ctrlKey?: boolean }): 'copy' | 'move' {
	return event.shiftKey || event.ctrlKey ? 'copy' : 'move';
}

const counted = (count: number, one: string) => `${count} ${one}${count === 1 ? '' : 's'}`;

export interface DropSummary {
	/** More than one photo or video where only one may be dropped. */
	tooMany: boolean;
	lines: string[];
}

/** What an active drop area says about the dragged files. */
export function dropSummary(files: readonly TypedFile[], allowMultiple: boolean): DropSummary {
	const photos = files.filter((file) => file.type.startsWith('image/')).length;
	const movies = files.filter((file) => file.type.startsWith('video/')).length;
	const audio = files.filter((file) => file.type.includes('audio')).length;
	const others = files.length - photos - movies - audio;
	const lines: string[] = [];
	if (photos) lines.push(counted(photos, 'Photo'));
	if (movies) lines.push(counted(movies, 'Movie'));
	if (audio) lines.push(counted(audio, 'Audio'));
	if (lines.length === 0 && others > 0) lines.push(counted(others, 'File'));
	return { tooMany: !allowMultiple && photos + movies > 1, lines };
}
