// Checks for a name or title from outside as the interface shows it: never with the
// characters that override or embed a direction (they let "Invoice <RLO>fdp.exe" read
// "Invoice exe.pdf"), and isolated from the text around it, by an element of its own
// with dir="auto" or, inside a sentence of plain text, by isolate marks. For tests only.

import { expect } from 'vitest';

/** The spoof the checks are written for; it reads "Invoice exe.pdf" unless its override is dropped. */
export const spoofedName = 'Invoice \u202Efdp.exe';
/** `spoofedName` as it is to be shown. */
export const shownSpoofedName = 'Invoice fdp.exe';

const overrides = /[\u202a-\u202e]/;

/**
 * Fails unless `root` shows `name` at least once, each time as the whole text of the
 * nearest element that sets a direction, and that direction is "auto", or between
 * isolate marks inside a sentence; and unless no text or attribute under `root`
 * carries an override or embedding.
 */
export function expectIsolatedName(root: Element, name: string = shownSpoofedName): void {
	const hosts: Element[] = [];
	let shown = 0;
	const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
	for (let node = walker.nextNode(); node; node = walker.nextNode()) {
		const text = node.textContent ?? '';
		if (text.includes(`\u2068${name}\u2069`)) shown += 1;
		else if (text.includes(name)) hosts.push(node.parentElement?.closest('[dir]') ?? root);
	}
	expect(shown + hosts.length, `"${name}" is shown`).toBeGreaterThan(0);
	for (const host of hosts) {
		expect(host.getAttribute('dir'), `the element around "${name}" isolates it`).toBe('auto');
		expect(host.textContent?.trim()).toBe(name);
	}
	expectNoOverrides(root);
}

/** Fails when a text or an attribute under `root` carries an override or embedding. */
export function expectNoOverrides(root: Element): void {
	expect(root.textContent).not.toMatch(overrides);
	for (const element of [root, ...root.querySelectorAll('*')]) {
		for (const attribute of element.attributes) expect(attribute.value, `${attribute.name} of <${element.localName}>`).not.toMatch(overrides);
	}
}

/** Fails unless `sentence` holds `name` between isolate marks and carries no override. */
export function expectNameInSentence(sentence: string | null | undefined, name: string = shownSpoofedName): void {
	expect(sentence).toContain(`\u2068${name}\u2069`);
	expect(sentence).not.toMatch(overrides);
}
