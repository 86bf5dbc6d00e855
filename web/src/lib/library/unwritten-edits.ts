// The library's part in the quit warning: the photos whose edits are not written into
// their files yet and the generated captions not approved yet (an approval in Annotate
// writes both; until then they live only in this page). The root layout registers it once.
// Page thread only.

import { registerUnsavedWork } from '$lib/desktop/unsaved-work';
import { unsavedLibraryWork } from './annotation-core';
import { localImportStore } from './local-import-store.svelte';

/**
 * Names the photos with unwritten edits and the generated captions not approved whenever
 * the user quits; returns the unregister function.
 */
export function warnOfUnwrittenEditsOnQuit(store: Pick<typeof localImportStore, 'items'> = localImportStore): () => void {
	return registerUnsavedWork(() => unsavedLibraryWork(store.items));
}
