// The local library's public face: the view the routes show, the store, and the two
// ports the root layout connects (desktop adapter, sign-in session).

export { default, default as LibraryView } from './LibraryView.svelte';
export { localImportStore, LocalImportStore } from './local-import-store.svelte';
export { connectLibraryDesktop, type LibraryDesktopPort } from './desktop-port';
export { connectLibrarySession, sessionFetch, type LibrarySessionPort } from './session-port';
export { annotationClient, AnnotationHttpError } from './annotation-client';
export { annotationSettings } from './annotation-settings';
export { addLocalImageToBoard } from './add-to-board';
export { clearLibraryOnSignOut } from './sign-out';
export { warnOfUnwrittenEditsOnQuit } from './unwritten-edits';
export type { LocalImportItem, ImportSource } from './types';
