/**
 * Whether a text slot's text fits on one line, for the indent control. The test measures
 * every text rectangle of the element (skipping the editor's own decorations) at most
 * once per animation frame, after the element resizes or its text, children, class or
 * style change. One observer serves every user of the same element and stops when the
 * last one leaves. Page thread only; `isOneLine` is the pure rule.
 */

/** Decorations inside a text slot that are not its text. */
export const ignoredTextClasses = ['indent-spacer', 'bubble-menu-container', 'character-limit', 'text-length', 'text-slot__unsaved'];
export const measuringClass = 'indent-one-line';

/** On one line when no rectangle starts half a line height or more below the first. */
export function isOneLine(tops: readonly number[], lineHeight: number): boolean {
	if (tops.length === 0) return true;
	const first = tops[0];
	return tops.every((top) => top - first < lineHeight / 2);
}

function lineHeightOf(element: Element): number {
	const style = getComputedStyle(element);
	const value = Number.parseFloat(style.lineHeight);
	if (Number.isFinite(value)) return value;
	return (Number.parseFloat(style.fontSize) || 16) * 1.2;
}

function textTops(element: Element): number[] {
	const skip = ignoredTextClasses.map((name) => `.${name}`).join(', ');
	const walker = element.ownerDocument.createTreeWalker(element, NodeFilter.SHOW_TEXT);
	const range = element.ownerDocument.createRange();
	const tops: number[] = [];
	for (let node = walker.nextNode(); node; node = walker.nextNode()) {
		if (!node.textContent?.trim() || node.parentElement?.closest(skip)) continue;
		range.selectNodeContents(node);
		for (const rect of range.getClientRects()) if (rect.width > 0 || rect.height > 0) tops.push(rect.top);
	}
	return tops;
}

/** Measures now: the class is on while measuring and then set to the result. */
export function measureOneLine(element: Element): boolean {
	element.classList.add(measuringClass);
	const result = isOneLine(textTops(element), lineHeightOf(element));
	element.classList.toggle(measuringClass, result);
	return result;
}

interface SharedObserver {
	listeners: Set<(oneLine: boolean) => void>;
	last: boolean;
	stop: () => void;
}

const observers = new WeakMap<Element, SharedObserver>();

/**
 * Follows whether the element's text is on one line; the listener hears the current
 * answer at once and every change after. Returns the function that stops listening.
 */
export function observeOneLine(element: Element, listener: (oneLine: boolean) => void): () => void {
	let shared = observers.get(element);
	if (!shared) {
		let frame = 0;
		const entry: SharedObserver = { listeners: new Set(), last: measureOneLine(element), stop: () => {} };
		const schedule = () => {
			if (frame) return;
			frame = requestAnimationFrame(() => {
				frame = 0;
				const result = measureOneLine(element);
				if (result === entry.last) return;
				entry.last = result;
				for (const each of entry.listeners) each(result);
			});
		};
		const resize = new ResizeObserver(schedule);
		resize.observe(element);
		const mutations = new MutationObserver((records) => {
			// Our own class toggle must not start another measurement.
			if (records.every((record) => record.type === 'attributes' && record.attributeName === 'class' && onlyMeasuringClassChanged(record))) return;
			schedule();
		});
		mutations.observe(element, { characterData: true, childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'style'], attributeOldValue: true });
		entry.stop = () => {
			if (frame) cancelAnimationFrame(frame);
			resize.disconnect();
			mutations.disconnect();
		};
		observers.set(element, entry);
		shared = entry;
	}
	const current = shared;
	current.listeners.add(listener);
	listener(current.last);
	return () => {
		current.listeners.delete(listener);
		if (current.listeners.size === 0) {
			current.stop();
			observers.delete(element);
		}
	};
}

function onlyMeasuringClassChanged(record: MutationRecord): boolean {
	const before = new Set((record.oldValue ?? '').split(/\s+/).filter(Boolean));
	const after = new Set(((record.target as Element).getAttribute('class') ?? '').split(/\s+/).filter(Boolean));
	before.delete(measuringClass);
	after.delete(measuringClass);
	return before.size === after.size && [...before].every((name) => after.has(name));
}
