// What the local library forgets when the user signs out: the shown images and their
// annotation work, and the export view's destination, choices and progress, so the next
// account starts from nothing of the last one's. The root layout registers it with the
// sign-in store's sign-out cleanups. Page thread only.

import { exportController } from './export-controller.svelte';
import { localImportStore } from './local-import-store.svelte';

export function clearLibraryOnSignOut(): void {
	localImportStore.clear();
	exportController.reset();
}
