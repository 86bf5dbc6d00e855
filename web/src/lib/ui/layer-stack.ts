// Which open layer answers Escape, and keeping the keyboard inside modal layers.
// Layers open on top of each other (a menu in a dialog over a selection bar), so
// only the most recently opened one reacts to Escape. Main thread only.

type EscapeHandler = () => void;

const escapeHandlers: EscapeHandler[] = [];
let listening = false;

function onKeydown(event: KeyboardEvent) {
	if (event.key !== 'Escape' || event.defaultPrevented) return;
	const handler = escapeHandlers.at(-1);
	if (!handler) return;
	event.preventDefault();
	handler();
}

/** Registers `handler` as the topmost Escape target until the returned function runs. */
export function onEscape(handler: EscapeHandler): () => void {
	escapeHandlers.push(handler);
	if (!listening) {
		window.addEventListener('keydown', onKeydown);
		listening = true;
	}
	return () => {
		const index = escapeHandlers.lastIndexOf(handler);
		if (index !== -1) escapeHandlers.splice(index, 1);
		if (escapeHandlers.length === 0 && listening) {
			window.removeEventListener('keydown', onKeydown);
			listening = false;
		}
	};
}

const focusableSelector = [
	'a[href]',
	'button:not([disabled])',
	'input:not([disabled]):not([type="hidden"])',
	'select:not([disabled])',
	'textarea:not([disabled])',
	'[tabindex]:not([tabindex="-1"])',
	'[contenteditable="true"]'
].join(',');

export function focusableElements(container: Element): HTMLElement[] {
	return [...container.querySelectorAll<HTMLElement>(focusableSelector)].filter((element) => !element.closest('[inert]'));
}

/**
 * Moves the focus into `container` (its autofocus element, else its first control,
 * else itself), keeps Tab and Shift+Tab inside it, and on release gives the focus
 * back to what held it before, when that is still in the page.
 */
export function trapFocus(container: HTMLElement): () => void {
	const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
	const first = container.querySelector<HTMLElement>('[autofocus]') ?? focusableElements(container)[0] ?? container;
	first.focus();

	const onTab = (event: KeyboardEvent) => {
		if (event.key !== 'Tab') return;
		const elements = focusableElements(container);
		if (elements.length === 0) {
			event.preventDefault();
			container.focus();
			return;
		}
		const active = document.activeElement;
		if (event.shiftKey && (active === elements[0] || active === container)) {
			event.preventDefault();
			elements.at(-1)!.focus();
		} else if (!event.shiftKey && active === elements.at(-1)) {
			event.preventDefault();
			elements[0].focus();
		}
	};
	container.addEventListener('keydown', onTab);
	return () => {
		container.removeEventListener('keydown', onTab);
		if (previous?.isConnected) previous.focus();
	};
}
