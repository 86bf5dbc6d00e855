// `translate`: looks a key up in the English message table, picks the count form and
// fills placeholders. Pure apart from the brand-name source, which the app
// configuration registers once at start-up; safe to call from any component or store.

import { messageCatalogue } from './catalogue';

export type MessageValues = Record<string, unknown>;

const brandNameKey = 'brand.name';
const fallbackBrandName = messageCatalogue[brandNameKey];
const placeholderPattern = /\{\{([A-Za-z0-9_]+)\}\}/g;

let brandNameSource: () => string = () => fallbackBrandName;

/**
 * Registers where "brand.name" comes from. A reactive source (a getter over the app
 * configuration) keeps texts that show the brand in step with it. An empty brand
 * falls back to the table's default.
 */
export function setBrandNameSource(source: () => string): void {
	brandNameSource = source;
}

function lookUp(key: string): string | undefined {
	if (key === brandNameKey) return brandNameSource() || fallbackBrandName;
	return Object.hasOwn(messageCatalogue, key) ? messageCatalogue[key] : undefined;
}

/**
 * The English text for `key`. A numeric `count` selects the "_one" (exactly 1) or
 * "_other" form when the table has it; an unknown key comes back as the key itself.
 * Placeholders whose value is null or absent become empty text.
 */
export function translate(key: string, values: MessageValues = {}): string {
	let text: string | undefined;
	if (typeof values.count === 'number') {
		text = lookUp(`${key}${values.count === 1 ? '_one' : '_other'}`);
	}
	text ??= lookUp(key) ?? key;
	// A replacement function, not a string, so "$&" or "$1" in a value stays as typed.
	return text.replace(placeholderPattern, (_match, name: string) => {
		const value = values[name];
		return value === null || value === undefined ? '' : String(value);
	});
}

/** Whether the table can answer `key`, directly or through both count forms. */
export function hasMessage(key: string): boolean {
	if (Object.hasOwn(messageCatalogue, key)) return true;
	return Object.hasOwn(messageCatalogue, `${key}_one`) && Object.hasOwn(messageCatalogue, `${key}_other`);
}
