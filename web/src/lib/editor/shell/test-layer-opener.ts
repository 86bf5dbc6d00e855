/**
 * Lets a test open an editor layer the way an editor's own button does, for layers whose
 * opener lives in an editor that a test does not drive. Only when the page was started
 * by a test (test-hook builds and the browser flows hand it the service origins before
 * the interface runs); a release page exposes nothing. Page thread.
 */
import { serviceOriginsGlobal } from '$lib/api/app-config-origins';
import { subviewManager } from '$lib/frame/subview-manager.svelte';

const hookName = '__velmoraOpenLayer';

/** Installs the opener when a test started the page; returns its removal. */
export function exposeLayerOpenerToTests(): () => void {
	const page = globalThis as Record<string, unknown>;
	if (!(serviceOriginsGlobal in page)) return () => undefined;
	page[hookName] = (kind: string, payload: unknown, title: string) => subviewManager.open({ kind, payload, title });
	return () => {
		delete page[hookName];
	};
}
