// Which editor a stack opens in, from its record: pages and spaces by type, the rest by
// layout. Pure.

import type { StackRecord } from '$lib/api/records';

export type EditorMode = 'page' | 'space' | 'print-zine' | 'moment' | 'article' | 'issue';

export function editorModeOf(stack: Pick<StackRecord, 'type'> & { layout?: unknown }): EditorMode {
	if (stack.type === 'page') return 'page';
	if (stack.type === 'space') return 'space';
	if (stack.layout === 'print-zine') return 'print-zine';
	if (stack.layout === 'moment') return 'moment';
	if (stack.layout === 'article' || stack.layout === 'newsletter') return 'article';
	return 'issue';
}

/** The slug of an editor path: its last non-empty segment, or null. */
export function slugOfPath(path: string): string | null {
	const segments = path.split('/').filter((segment) => segment !== '');
	return segments.at(-1) ?? null;
}
