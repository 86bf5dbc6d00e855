// `fileDropHandler`: makes any element a drop target for files (filtered like the drop
// areas) and, when asked, for media tiles dragged inside the app. Keeps `fileDrag` in
// step. Page thread only.

import { isUploadableFile, type UploadFilterOptions } from '$lib/uploads/upload-files';
import { fileDrag } from './file-drag.svelte';
import { dragPassesFilter, draggedFiles, isFileDrag, isMediaAssetDrag, mediaAssetDragType } from './file-drop';

export interface FileDropHandlerOptions extends UploadFilterOptions {
	targetId: string;
	targetPriority?: number;
	onDrop?: (files: File[], targetId: string, event: DragEvent) => void;
	onDropMediaAsset?: (id: string, targetId: string, event: DragEvent) => void;
}

/** Svelte action: `use:fileDropHandler={options}`. */
export function fileDropHandler(node: HTMLElement, initial: FileDropHandlerOptions) {
	let options = initial;

	const takes = (event: DragEvent) => {
		const transfer = event.dataTransfer;
		if (!transfer) return false;
		if (isMediaAssetDrag(transfer.types)) return Boolean(options.onDropMediaAsset);
		return isFileDrag(transfer.types) && dragPassesFilter(draggedFiles(transfer.items), options);
	};

	const onDragOver = (event: DragEvent) => {
		if (!takes(event)) return;
		if (options.onDrop || options.onDropMediaAsset) event.preventDefault();
		fileDrag.enter(options.targetId, options.targetPriority ?? 0);
	};

	const onDragLeave = (event: DragEvent) => {
		const next = event.relatedTarget as Node | null;
		if (next && node.contains(next)) return;
		fileDrag.leave(options.targetId);
	};

	const onDrop = (event: DragEvent) => {
		const transfer = event.dataTransfer;
		fileDrag.leave(options.targetId);
		if (!transfer) return;
		if (isMediaAssetDrag(transfer.types)) {
			if (!options.onDropMediaAsset) return;
			event.preventDefault();
			options.onDropMediaAsset(transfer.getData(mediaAssetDragType), options.targetId, event);
			return;
		}
		const files = Array.from(transfer.files).filter((file) => isUploadableFile(file, options));
		if (files.length === 0 || !options.onDrop) return;
		event.preventDefault();
		options.onDrop(files, options.targetId, event);
	};

	node.addEventListener('dragover', onDragOver);
	node.addEventListener('dragleave', onDragLeave);
	node.addEventListener('drop', onDrop);
	return {
		update(next: FileDropHandlerOptions) {
			options = next;
		},
		destroy() {
			node.removeEventListener('dragover', onDragOver);
			node.removeEventListener('dragleave', onDragLeave);
			node.removeEventListener('drop', onDrop);
			fileDrag.leave(options.targetId);
		}
	};
}
