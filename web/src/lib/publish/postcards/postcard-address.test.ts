import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import { addressBox } from './card-geometry';
import { postcardCountries } from './countries';
import { checkRecipientAddress, formatPostcardAddress, postcardAddressSummary, type PostcardAddress } from './postcard-address';

// Address face at 9 pt: 5 pt a character, so the 161.6 pt box holds 32 characters.
const measure = (text: string) => [...text].length * 5;

describe('country table', () => {
	it('lists 237 codes in order, each a real ISO 3166-1 code except AC, TA and XK', () => {
		const codes = postcardCountries.map(([code]) => code);
		expect(codes).toHaveLength(237);
		expect(codes).toEqual([...codes].sort());
		expect(new Set(codes).size).toBe(237);
		const iso = JSON.parse(readFileSync('/usr/share/iso-codes/json/iso_3166-1.json', 'utf8')) as { '3166-1': Array<{ alpha_2: string }> };
		const known = new Set(iso['3166-1'].map((entry) => entry.alpha_2));
		expect(codes.filter((code) => !known.has(code))).toEqual(['AC', 'TA', 'XK']);
	});

	it('uses the common short names', () => {
		const names = Object.fromEntries(postcardCountries);
		expect(names).toMatchObject({
			CD: 'Democratic Republic of the Congo',
			CG: 'Republic of the Congo',
			KR: 'South Korea',
			LA: 'Laos',
			MK: 'North Macedonia',
			PS: 'Palestine',
			SZ: 'Eswatini',
			TR: 'Turkey',
			TW: 'Taiwan',
			VA: 'Vatican City',
			GB: 'United Kingdom',
			US: 'United States',
			XK: 'Kosovo'
		});
	});
});

describe('formatPostcardAddress', () => {
	const street = { name: 'Ada Lovelace', addressLine1: '1 Main St' };
	it.each<[string, PostcardAddress, string[]]>([
		['US: city, state and postal code on one line', { ...street, city: 'Springfield', state: 'IL', postalCode: '62701', country: 'US' }, ['Ada Lovelace', '1 Main St', 'Springfield IL 62701', 'United States']],
		['CA without a postal code leaves it out', { ...street, city: 'Toronto', state: 'ON', country: 'ca' }, ['Ada Lovelace', '1 Main St', 'Toronto ON', 'Canada']],
		['GB: city and postcode on two lines', { ...street, addressLine2: 'Flat 2', city: 'London', postalCode: 'SW1A 2AA', country: ' gb ' }, ['Ada Lovelace', '1 Main St', 'Flat 2', 'London', 'SW1A 2AA', 'United Kingdom']],
		['IE: city, county and Eircode each on a line', { ...street, city: 'Dublin', state: 'Co. Dublin', postalCode: 'D02 X285', country: 'IE' }, ['Ada Lovelace', '1 Main St', 'Dublin', 'Co. Dublin', 'D02 X285', 'Ireland']],
		['IT: postal code, city and province upper case', { ...street, city: 'Roma', state: 'rm', postalCode: '00184', country: 'IT' }, ['Ada Lovelace', '1 Main St', '00184 ROMA RM', 'Italy']],
		['DE: no state line', { ...street, city: 'Berlin', state: 'Berlin', postalCode: '10115', country: 'DE' }, ['Ada Lovelace', '1 Main St', '10115 Berlin', 'Germany']],
		['ES: a state equal to the city is not repeated', { ...street, city: 'Madrid', state: 'MADRID', postalCode: '28001', country: 'ES' }, ['Ada Lovelace', '1 Main St', '28001 Madrid', 'Spain']],
		['ES: another state gets its line', { ...street, city: 'Getafe', state: 'Madrid', postalCode: '28901', country: 'ES' }, ['Ada Lovelace', '1 Main St', '28901 Getafe', 'Madrid', 'Spain']],
		['JP: postal code and city, then the prefecture', { ...street, city: 'Chiyoda', state: 'Tokyo', postalCode: '100-0001', country: 'JP' }, ['Ada Lovelace', '1 Main St', '100-0001 Chiyoda', 'Tokyo', 'Japan']],
		['Kosovo is known; empty parts are left out', { addressLine1: ' Rruga 1 ', city: 'Prishtina', country: 'XK' }, ['Rruga 1', 'Prishtina', 'Kosovo']]
	])('%s', (_name, address, lines) => {
		expect(formatPostcardAddress(address)).toEqual(lines);
	});

	it("falls back to the person's name", () => {
		expect(formatPostcardAddress({ addressLine1: '1 Main St', city: 'Oslo', country: 'NO' }, 'Ben Ray')[0]).toBe('Ben Ray');
	});

	it.each([
		['an unknown country', { city: 'Atlantis', country: 'QQ' }, 'Unknown recipient country.'],
		['a missing country', { city: 'Oslo' }, 'Unknown recipient country.'],
		['a US address without a state', { city: 'Springfield', postalCode: '62701', country: 'US' }, 'US addresses need a state in State/Province.'],
		['an Italian region name', { city: 'Roma', state: 'Roma', postalCode: '00184', country: 'IT' }, 'Italian addresses need a two-letter province code (e.g. RM) in State/Province, rather than a region name.']
	])('refuses %s', (_name, address, message) => {
		expect(() => formatPostcardAddress(address)).toThrow(message);
	});
});

describe('checkRecipientAddress', () => {
	const person = { id: 'p1', name: 'Ben Ray', email: 'ben@example.test' };
	const oslo = { addressLine1: 'Karl Johans gate 1', city: 'Oslo', postalCode: '0154', country: 'NO' };

	it('gives the lines of an address that fits', () => {
		expect(checkRecipientAddress({ ...person, address: oslo }, measure)).toEqual({ ok: true, lines: ['Ben Ray', 'Karl Johans gate 1', '0154 Oslo', 'Norway'] });
	});

	const doesNotFit = (who: string) => `The address for \u2068${who}\u2069 does not fit. Update it in Audience before sending.`;
	const length = (text: string) => text.length;
	const ireland = { name: 'Ben Ray', addressLine1: '1 Main St', addressLine2: 'Flat 2', city: 'Dublin', state: 'Co. Dublin', postalCode: 'D02', country: 'IE' };
	it.each([
		['a line over 100 characters', { ...person, address: { ...oslo, addressLine1: 'x'.repeat(101) } }, length, doesNotFit('Ben Ray')],
		['a line of exactly 100 characters', { ...person, address: { ...oslo, addressLine1: 'x'.repeat(100) } }, length, null],
		['a line wider than the box', { ...person, address: { ...oslo, addressLine1: 'x'.repeat(33) } }, measure, doesNotFit('Ben Ray')],
		['a line exactly as wide as the box', { ...person, address: oslo }, () => addressBox.width, null],
		['a line break inside a line', { ...person, address: { ...oslo, addressLine2: 'Floor 2\nDoor 3' } }, measure, doesNotFit('Ben Ray')],
		['seven lines (the most any country gives)', { ...person, address: ireland }, measure, null],
		['one line, named by e-mail', { ...person, name: '', address: { country: 'NO' } }, measure, doesNotFit('ben@example.test')]
	])('%s', (_name, recipient, measureWith, error) => {
		const result = checkRecipientAddress(recipient, measureWith);
		expect(result.ok ? null : result.error).toBe(error);
	});

	it.each([
		['a formatting error names the person', { ...person, address: { ...oslo, country: 'US', state: '' } }, '\u2068Ben Ray\u2069: US addresses need a state in State/Province. Update the address in Audience before sending.'],
		['without a name, the e-mail', { ...person, name: null, address: { ...oslo, country: 'ZZ' } }, '\u2068ben@example.test\u2069: Unknown recipient country. Update the address in Audience before sending.'],
		[
			'a name with a bidirectional override, without it',
			{ ...person, name: spoofedName, address: { ...oslo, country: 'ZZ' } },
			`\u2068${shownSpoofedName}\u2069: Unknown recipient country. Update the address in Audience before sending.`
		],
		['no address at all', { ...person, address: null }, 'A selected recipient has an invalid address. Update it in Audience before sending.']
	])('%s', (_name, recipient, error) => {
		expect(checkRecipientAddress(recipient, measure)).toEqual({ ok: false, error });
	});
});

describe('postcardAddressSummary', () => {
	it.each([
		[null, 'No address'],
		[{ city: 'Oslo', country: 'NO' }, 'Oslo, NO'],
		[{ city: ' Oslo ' }, 'Oslo'],
		[{ country: 'NO' }, 'NO'],
		[{ addressLine1: '1 Main St' }, 'Address incomplete']
	])('%j → %s', (address, summary) => {
		expect(postcardAddressSummary(address)).toBe(summary);
	});
});
