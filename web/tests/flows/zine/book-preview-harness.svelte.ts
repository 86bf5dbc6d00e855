// Bundled by the zine preview flow: mounts the preview dialog as the zine editor does,
// lets the flow swap its media map, and exposes createBookPreview for driving the
// preview without the dialog.
import { mount, unmount } from 'svelte';
import BookPreviewDialog from '$lib/zine/BookPreviewDialog.svelte';
import { createBookPreview } from '$lib/zine/book-preview';
import type { ZineDocument } from '$lib/zine/zine-document';
import type { ZineMediaMap } from '$lib/zine/zine-print';

const props = $state<{ document: ZineDocument | null; mediaById: ZineMediaMap }>({ document: null, mediaById: {} });
const log = { closed: 0 };
let dialog: ReturnType<typeof mount> | undefined;

const api = {
	log,
	createBookPreview,
	open(document: ZineDocument, mediaById: ZineMediaMap): void {
		props.document = document;
		props.mediaById = mediaById;
		dialog = mount(BookPreviewDialog, {
			target: globalThis.document.body,
			props: {
				get document() {
					return props.document!;
				},
				get mediaById() {
					return props.mediaById;
				},
				onclose: () => {
					log.closed += 1;
					if (dialog) void unmount(dialog);
					dialog = undefined;
				}
			}
		});
	},
	setMedia(mediaById: ZineMediaMap): void {
		props.mediaById = mediaById;
	}
};
export type BookPreviewHarness = typeof api;
(window as unknown as { bookPreview: BookPreviewHarness }).bookPreview = api;
document.body.dataset.ready = 'true';
