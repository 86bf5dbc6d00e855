// Keys and a click in the order a busy web view hands them over: it queues keys and pointer
// presses apart and may give the page a click before the keys typed ahead of it. Each event
// keeps the time it was made, so the page can tell the keys were typed first.

import type { Page } from 'playwright-core';

/**
 * What Chromium needs to make a key as a keyboard does (the default action of Enter and Space
 * too, and of a shortcut such as "Control+v": its editing command, a paste here).
 */
function keyEvent(key: string): { key: string; code?: string; text?: string; windowsVirtualKeyCode?: number; modifiers?: number } {
	const shortcut = /^Control\+([a-z])$/.exec(key);
	if (shortcut) {
		const letter = shortcut[1].toUpperCase();
		return { key: shortcut[1], code: `Key${letter}`, windowsVirtualKeyCode: letter.charCodeAt(0), modifiers: 2 };
	}
	switch (key) {
		case 'Backspace':
			return { key, code: 'Backspace', windowsVirtualKeyCode: 8 };
		case 'Enter':
			return { key, code: 'Enter', text: '\r', windowsVirtualKeyCode: 13 };
		case ' ':
			return { key, code: 'Space', text: ' ', windowsVirtualKeyCode: 32 };
		default:
			return /^[a-z]$/i.test(key) ? { key, code: `Key${key.toUpperCase()}`, text: key, windowsVirtualKeyCode: key.toUpperCase().charCodeAt(0) } : { key, text: key };
	}
}

/**
 * Types `keys` (letters, Backspace, Enter, Space, "Control+<letter>") into the focused field,
 * then clicks at `point`, and hands the page the click first and the keys after it, every
 * event stamped with the time it was made.
 */
export async function typeThenClickHandedOverFirst(page: Page, keys: readonly string[], point: { x: number; y: number }): Promise<void> {
	const input = await page.context().newCDPSession(page);
	try {
		const typedFrom = Date.now() / 1000;
		const clickedAt = typedFrom + (keys.length + 2) * 0.01;
		// Every stamp lies in the past once sent, as for events the web view held back.
		while (Date.now() / 1000 <= clickedAt) await new Promise((resolve) => setTimeout(resolve, 5));
		const { x, y } = point;
		await input.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y, timestamp: clickedAt - 0.01 });
		for (const type of ['mousePressed', 'mouseReleased'] as const)
			await input.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1, timestamp: clickedAt });
		for (const [index, key] of keys.entries()) {
			const timestamp = typedFrom + index * 0.01;
			const event = keyEvent(key);
			await input.send('Input.dispatchKeyEvent', { type: event.text ? 'keyDown' : 'rawKeyDown', ...event, timestamp });
			await input.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event, text: undefined, timestamp: timestamp + 0.005 });
		}
	} finally {
		await input.detach();
	}
}
