// How the top bar reads the registry's loosely typed items: each item becomes a split
// menu, a button, or a top-bar action (a plain action or a label), and action lists are
// put in display order. Pure; the registry stays data-only and untyped so pages and
// editors can add their own flags.

import type { TopBarItem } from './top-bar-registry.svelte';

export interface TopBarBadge {
	text: string;
	label?: string;
}

export interface TopBarAction {
	id: string;
	kind: 'button' | 'label';
	label?: string;
	text?: string;
	/** A sprite icon name. */
	icon?: string;
	badge?: TopBarBadge;
	disabled?: boolean;
	hidden?: boolean;
	order?: number;
	onActivate?: () => void;
}

export interface TopBarMenuItem {
	kind: 'menu';
	id: string;
	title: string;
	entries: Array<{ name: string; label: string }>;
	primary: boolean;
	defaultAction?: string;
	tooltip?: string;
	disabled: boolean;
	onselect?: (name: string) => void;
}

export interface TopBarButtonItem {
	kind: 'button';
	id: string;
	title: string;
	primary: boolean;
	tooltip?: string;
	icon?: string;
	disabled: boolean;
	action?: () => void;
}

export type TopBarEntry = TopBarMenuItem | TopBarButtonItem | { kind: 'action'; id: string; action: TopBarAction };

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const handler = <T extends (...args: never[]) => unknown>(value: unknown): T | undefined =>
	typeof value === 'function' ? (value as T) : undefined;

function badgeOf(value: unknown): TopBarBadge | undefined {
	if (value === null || typeof value !== 'object') return undefined;
	const badge = value as Record<string, unknown>;
	const badgeText = badge.text === undefined || badge.text === null ? undefined : String(badge.text);
	return badgeText === undefined ? undefined : { text: badgeText, label: text(badge.label) };
}

/** The top-bar action a plain item or a label stands for. */
export function actionOfItem(id: string, item: TopBarItem): TopBarAction {
	const common = { id, icon: text(item.icon), disabled: item.disabled === true, hidden: item.hidden, order: item.order };
	if (item.type === 'label') return { ...common, kind: 'label', text: item.title ?? '' };
	return { ...common, kind: 'button', label: item.title ?? '', badge: badgeOf(item.badge), onActivate: handler(item.action) };
}

export function describeItem(id: string, item: TopBarItem): TopBarEntry {
	if (item.type === 'menu') {
		const entries = Array.isArray(item.items)
			? item.items
					.filter((entry): entry is Record<string, unknown> => entry !== null && typeof entry === 'object')
					.map((entry) => ({ name: String(entry.name ?? ''), label: String(entry.label ?? entry.name ?? '') }))
			: [];
		return {
			kind: 'menu',
			id,
			title: item.title ?? '',
			entries,
			primary: item.primary === true,
			defaultAction: text(item.defaultAction),
			tooltip: text(item.tooltip),
			disabled: item.disabled === true,
			onselect: handler(item.onselect)
		};
	}
	if (item.type === 'button' && item.appearance === 'button') {
		return {
			kind: 'button',
			id,
			title: item.title ?? '',
			primary: item.primary === true,
			tooltip: text(item.tooltip),
			icon: text(item.icon),
			disabled: item.disabled === true,
			action: handler(item.action)
		};
	}
	return { kind: 'action', id, action: actionOfItem(id, item) };
}

/** The actions to show: hidden ones left out, by `order` (missing = 0), then by position. */
export function visibleActions(actions: readonly TopBarAction[]): TopBarAction[] {
	return actions
		.map((action, position) => ({ action, position }))
		.filter(({ action }) => !action.hidden)
		.sort((a, b) => (a.action.order ?? 0) - (b.action.order ?? 0) || a.position - b.position)
		.map(({ action }) => action);
}

/** A side panel's `actions`, keeping only entries shaped like top-bar actions. */
export function panelActions(actions: readonly unknown[] | undefined): TopBarAction[] {
	return (actions ?? []).filter(
		(action): action is TopBarAction =>
			action !== null &&
			typeof action === 'object' &&
			typeof (action as TopBarAction).id === 'string' &&
			((action as TopBarAction).kind === 'button' || (action as TopBarAction).kind === 'label')
	);
}

/** The accessible name of an action button: its label, then ", " and the badge's label. */
export function actionName(action: TopBarAction): string {
	const label = action.label ?? action.text ?? '';
	return action.badge?.label ? `${label}, ${action.badge.label}` : label;
}
