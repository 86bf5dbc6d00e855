/**
 * Guarding content that crosses the clipboard. Pasted data is foreign: an
 * object key such as "__proto__" could reach an object's prototype when the
 * data is merged into content, so such data is refused outright, and copies
 * made inside the editor leave those keys out. Pure functions.
 */
import { validateSlot, type SlotValidation } from './slot-schema';

export const prototypeKeys: ReadonlySet<string> = new Set(['__proto__', 'prototype', 'constructor']);
export const invalidClipboardSlot = 'Invalid clipboard slot';

/** Whether any object in the value, at any depth, has a prototype key of its own. */
export function hasPrototypeKey(value: unknown, seen = new Set<object>()): boolean {
	if (!value || typeof value !== 'object' || seen.has(value)) return false;
	seen.add(value);
	for (const key of Reflect.ownKeys(value)) {
		if (typeof key === 'string' && prototypeKeys.has(key)) return true;
		if (hasPrototypeKey((value as Record<PropertyKey, unknown>)[key], seen)) return true;
	}
	return false;
}

/** A deep copy of plain data without any prototype key. */
export function copyWithoutPrototypeKeys<T>(value: T): T {
	if (Array.isArray(value)) return value.map((item) => copyWithoutPrototypeKeys(item)) as T;
	if (!value || typeof value !== 'object') return value;
	const copy: Record<string, unknown> = {};
	for (const [key, item] of Object.entries(value)) {
		if (prototypeKeys.has(key)) continue;
		copy[key] = copyWithoutPrototypeKeys(item);
	}
	return copy as T;
}

/**
 * Validates a slot read from the clipboard. Data holding a prototype key
 * anywhere fails with "Invalid clipboard slot" before any other check.
 */
export function parseClipboardSlot(value: unknown): SlotValidation {
	if (hasPrototypeKey(value)) return { ok: false, issues: [{ message: invalidClipboardSlot, path: [] }] };
	return validateSlot(value);
}
