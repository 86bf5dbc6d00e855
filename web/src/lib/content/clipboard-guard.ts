/**
 * Guarding content that crosses the clipboard or the wire. Pasted data and
 * action payloads are foreign: an object key such as "__proto__" could reach
 * an object's prototype when the data is copied or merged into content, so
 * pasted data holding one is refused outright, and every deep copy and field
 * merge of content and payloads (clipboard, actions, content mutations) goes
 * through the two helpers here, which leave those keys out. Using one copy on
 * every side also keeps copies comparable: a payload copied here and compared
 * with one copied elsewhere loses the same keys. Pure functions.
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

/**
 * A deep copy of plain data (objects and arrays over their own keys, symbols
 * included) without any prototype key; other values are taken as they are.
 */
export function copyWithoutPrototypeKeys<T>(value: T): T {
	if (Array.isArray(value)) return value.map((item) => copyWithoutPrototypeKeys(item)) as T;
	if (!value || typeof value !== 'object') return value;
	const source = value as Record<PropertyKey, unknown>;
	const copy: Record<PropertyKey, unknown> = {};
	// Own enumerable keys, strings then symbols, as `Reflect.ownKeys` orders them: whole
	// board documents pass through here, and asking each key whether it is enumerable
	// took most of the time.
	for (const key of Object.keys(source)) if (!prototypeKeys.has(key)) copy[key] = copyWithoutPrototypeKeys(source[key]);
	for (const key of Object.getOwnPropertySymbols(source))
		if (Object.prototype.propertyIsEnumerable.call(source, key)) copy[key] = copyWithoutPrototypeKeys(source[key]);
	return copy as T;
}

/**
 * Lays deep copies of the fields over the target in place, leaving prototype
 * keys out (a plain assignment of "__proto__" would replace the target's
 * prototype). Returns the target.
 */
export function assignWithoutPrototypeKeys<T extends object>(target: T, fields: object | null | undefined): T {
	if (!fields || typeof fields !== 'object') return target;
	const copy = copyWithoutPrototypeKeys(fields) as Record<PropertyKey, unknown>;
	for (const key of Reflect.ownKeys(copy)) (target as Record<PropertyKey, unknown>)[key] = copy[key];
	return target;
}

/**
 * Validates a slot read from the clipboard. Data holding a prototype key
 * anywhere fails with "Invalid clipboard slot" before any other check.
 */
export function parseClipboardSlot(value: unknown): SlotValidation {
	if (hasPrototypeKey(value)) return { ok: false, issues: [{ message: invalidClipboardSlot, path: [] }] };
	return validateSlot(value);
}
