// The window's Edit menu: its Undo and Redo reach the page as the shell event
// "edit-command" ({ command: "undo" | "redo" }) and do what the keys do where the focus
// is. The page gets the key press (Ctrl+Z or Ctrl+Shift+Z, Cmd on Apple platforms) at
// the focused element, so a rich-text field runs its own history, an editor undoes or
// redoes its last action, and a page with an undo key of its own runs it. Only when
// nothing takes the key and a form field has the focus does the platform's editing
// command undo its typing: never the platform's page-wide history of some other field.
// Page thread only.

import { isApplePlatform } from '$lib/ui/shortcut-keys';

export type EditCommand = 'undo' | 'redo';

/** The menu's command from the event's payload, or null. */
export function editCommandOf(payload: unknown): EditCommand | null {
	const command = (payload as { command?: unknown } | null | undefined)?.command;
	return command === 'undo' || command === 'redo' ? command : null;
}

function isEditable(element: Element | null): boolean {
	if (!element) return false;
	const tag = element.tagName;
	return tag === 'INPUT' || tag === 'TEXTAREA' || (element as HTMLElement).isContentEditable === true;
}

/** Runs the command as its key press at the focused element; true when something took it. */
export function runEditCommand(command: EditCommand, doc: Document = document, platform = doc.defaultView?.navigator.platform ?? ''): boolean {
	const apple = isApplePlatform(platform);
	const target = doc.activeElement ?? doc.body;
	const press = new KeyboardEvent('keydown', {
		key: command === 'redo' ? 'Z' : 'z',
		code: 'KeyZ',
		ctrlKey: !apple,
		metaKey: apple,
		shiftKey: command === 'redo',
		bubbles: true,
		cancelable: true
	});
	if (!target.dispatchEvent(press)) return true;
	if (isEditable(target)) return doc.execCommand(command);
	return false;
}

/** Follows the shell's Edit menu for the life of the page; returns the stop function. */
export function followEditMenu(listen: (handler: (payload: unknown) => void) => Promise<() => void>): () => void {
	let stopped = false;
	let stop: () => void = () => {};
	void listen((payload) => {
		const command = editCommandOf(payload);
		if (command) runEditCommand(command);
	}).then((unlisten) => {
		if (stopped) unlisten();
		else stop = unlisten;
	});
	return () => {
		stopped = true;
		stop();
	};
}
