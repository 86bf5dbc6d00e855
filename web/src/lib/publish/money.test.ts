import { describe, expect, it } from 'vitest';
import { currencyRules, formatMinorUnits, parseMinorUnits } from './money';

describe('parseMinorUnits', () => {
	it.each([
		['comma as decimal mark', '12,50', 'EUR', 1250],
		['lower-case code, one decimal', '12.5', 'eur', 1250],
		['too many decimals', '12.505', 'EUR', null],
		['whole yen', '500', 'JPY', 500],
		['fraction of a yen', '500.5', 'JPY', null],
		['dinar in thousandths', '1.5', 'KWD', 1500],
		['dinar off its step of 10', '1.234', 'KWD', null],
		['krona in whole units', '12', 'ISK', 1200],
		['krona with decimals', '12.5', 'ISK', null],
		['a sign', '-5', 'EUR', null],
		['thousands separator', '1,000.00', 'EUR', null],
		['trailing point', '12.', 'EUR', null],
		['leading point', '.5', 'EUR', null],
		['surrounding spaces', ' 12,50 ', 'EUR', 1250],
		['code with spaces', '3', ' usd ', 300],
		['full-width digits', '１２', 'EUR', null],
		['empty', '', 'EUR', null],
		['largest safe integer', '9007199254740991', 'JPY', 9007199254740991],
		['one above it', '9007199254740992', 'JPY', null],
		['above it once scaled', '90071992547409.92', 'EUR', null]
	])('%s: %j in %s', (_name, text, currency, expected) => {
		expect(parseMinorUnits(text, currency)).toBe(expected);
	});
});

describe('formatMinorUnits', () => {
	it.each([
		[1250, 'eur', 'en-US', '€12.50'],
		[1200, 'ISK', 'en-US', 'ISK 12'],
		[500, 'jpy', 'en-US', '¥500'],
		[1500, 'KWD', 'en-US', 'KWD 1.500'],
		[1250, 'EUR', 'de-DE', '12,50 €']
	])('%d %s in %s', (minor, currency, locale, expected) => {
		expect(formatMinorUnits(minor, currency, locale).replace(/\u00a0/g, ' ')).toBe(expected);
	});

	it('parse of format is the identity for every listed currency', () => {
		for (const code of Object.keys(currencyRules)) {
			const rule = currencyRules[code];
			const minor = rule.increment * 1234;
			const text = formatMinorUnits(minor, code, 'en-US').replace(/[^0-9.]/g, '');
			expect(parseMinorUnits(text, code), code).toBe(minor);
		}
	});

	// The table is ours, not the platform's, but a currency whose platform digits differ
	// from ours would show amounts that the author cannot type back.
	it("agrees with the platform's fraction digits for every listed currency", () => {
		for (const code of Object.keys(currencyRules)) {
			const digits = new Intl.NumberFormat('en-US', { style: 'currency', currency: code.toUpperCase() }).resolvedOptions().maximumFractionDigits;
			expect({ code, digits }).toEqual({ code, digits: currencyRules[code].decimals });
		}
	});
});
