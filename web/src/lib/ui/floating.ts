// Shared plumbing for floating panels (menus, popovers, lists): placement beside an
// anchor with @floating-ui/dom, focus movement over menu items, and outside-press
// detection. Main thread only.

import { autoUpdate, computePosition, flip, offset, shift, type Placement } from '@floating-ui/dom';

export interface FloatOptions {
	placement?: Placement;
	offsetPx?: number;
	padding?: number;
}

/**
 * Keeps `floating` (position: fixed) beside `anchor`, flipped and shifted to stay in
 * the window, following the anchor while it moves. Returns the function that stops.
 */
export function floatNextTo(anchor: Element, floating: HTMLElement, options: FloatOptions = {}): () => void {
	const { placement = 'bottom-start', offsetPx = 8, padding = 4 } = options;
	floating.style.position = 'fixed';
	return autoUpdate(anchor, floating, () => {
		computePosition(anchor, floating, {
			placement,
			strategy: 'fixed',
			middleware: [offset(offsetPx), flip({ padding }), shift({ padding })]
		}).then(({ x, y, placement: final }) => {
			Object.assign(floating.style, { left: `${x}px`, top: `${y}px` });
			floating.dataset.placement = final;
		});
	});
}

const menuItemSelector = '[role="menuitem"]:not([aria-disabled="true"]):not(:disabled)';

export function enabledMenuItems(container: Element): HTMLElement[] {
	return [...container.querySelectorAll<HTMLElement>(menuItemSelector)];
}

export function isTextField(target: EventTarget | null): boolean {
	if (!(target instanceof HTMLElement)) return false;
	if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
	if (!(target instanceof HTMLInputElement)) return false;
	return !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset'].includes(target.type);
}

/**
 * Handles ArrowDown, ArrowUp (both wrapping), Home and End over the enabled menu items
 * of `container`. Returns whether the key was used; keys typed into text fields are not.
 */
export function moveMenuFocus(container: Element, event: KeyboardEvent): boolean {
	if (isTextField(event.target)) return false;
	const items = enabledMenuItems(container);
	if (items.length === 0) return false;
	const current = items.indexOf(document.activeElement as HTMLElement);
	let next: number;
	switch (event.key) {
		case 'ArrowDown':
			next = current === -1 ? 0 : (current + 1) % items.length;
			break;
		case 'ArrowUp':
			next = current === -1 ? items.length - 1 : (current - 1 + items.length) % items.length;
			break;
		case 'Home':
			next = 0;
			break;
		case 'End':
			next = items.length - 1;
			break;
		default:
			return false;
	}
	event.preventDefault();
	items[next].focus();
	return true;
}

/**
 * Calls `handler` for a pointer press outside every element that `inside` returns.
 * Listens in the capture phase, so a press that another control swallows still counts.
 */
export function onPressOutside(inside: () => (Element | null | undefined)[], handler: (event: PointerEvent) => void): () => void {
	const listener = (event: PointerEvent) => {
		const target = event.target as Node | null;
		if (target && inside().some((element) => element?.contains(target))) return;
		handler(event);
	};
	document.addEventListener('pointerdown', listener, true);
	return () => document.removeEventListener('pointerdown', listener, true);
}
