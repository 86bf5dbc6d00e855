// Prices as integers in the currency's minor units: reading what an author types and
// formatting stored amounts for display. Pure; no rounding ever happens, so a text that
// cannot be stored exactly is refused (null) instead of being bent to the nearest step.

export interface CurrencyRule {
	/** Minor units per major unit. */
	scale: number;
	/** Smallest step a price may take, in minor units. */
	increment: number;
	/** Fraction digits shown and accepted. */
	decimals: number;
}

const wholeUnitCurrencies = ['bif', 'clp', 'djf', 'gnf', 'jpy', 'kmf', 'krw', 'mga', 'pyg', 'rwf', 'vnd', 'vuv', 'xaf', 'xof', 'xpf'];
const thousandthCurrencies = ['bhd', 'jod', 'kwd', 'omr', 'tnd'];
const wholeHundredCurrencies = ['isk', 'ugx'];

const defaultRule: CurrencyRule = { scale: 100, increment: 1, decimals: 2 };

/** Every currency with a rule of its own; all others use two decimals. */
export const currencyRules: Readonly<Record<string, CurrencyRule>> = Object.freeze({
	...Object.fromEntries(wholeUnitCurrencies.map((code) => [code, { scale: 1, increment: 1, decimals: 0 }])),
	...Object.fromEntries(thousandthCurrencies.map((code) => [code, { scale: 1000, increment: 10, decimals: 3 }])),
	...Object.fromEntries(wholeHundredCurrencies.map((code) => [code, { scale: 100, increment: 100, decimals: 0 }]))
});

export function currencyRuleOf(currency: string): CurrencyRule {
	const code = currency.trim().toLowerCase();
	return Object.hasOwn(currencyRules, code) ? currencyRules[code] : defaultRule;
}

// ASCII digits only: \d would be the same here, but spelled out so that nobody widens
// it to Unicode digits (full-width digits are not a price).
const amountPattern = /^([0-9]+)(?:\.([0-9]+))?$/;

/**
 * The amount in minor units, or null when the text is not a plain amount (sign,
 * thousands separators, symbols), has more decimals than the currency allows, is not
 * a multiple of the currency's smallest step, or is too large to count exactly.
 */
export function parseMinorUnits(text: string, currency: string): number | null {
	const rule = currencyRuleOf(currency);
	const match = amountPattern.exec(text.trim().replace(',', '.'));
	if (!match) return null;
	const [, whole, fraction = ''] = match;
	if (fraction.length > rule.decimals) return null;
	const scaleDigits = String(rule.scale).length - 1;
	const minor = BigInt(whole) * BigInt(rule.scale) + BigInt(fraction.padEnd(scaleDigits, '0') || '0');
	if (minor > BigInt(Number.MAX_SAFE_INTEGER)) return null;
	const result = Number(minor);
	return result % rule.increment === 0 ? result : null;
}

/** The amount as the platform's currency text for `locale` (the user's when absent). */
export function formatMinorUnits(minorUnits: number, currency: string, locale?: string): string {
	const rule = currencyRuleOf(currency);
	return new Intl.NumberFormat(locale, {
		style: 'currency',
		currency: currency.trim().toUpperCase(),
		minimumFractionDigits: rule.decimals,
		maximumFractionDigits: rule.decimals
	}).format(minorUnits / rule.scale);
}
