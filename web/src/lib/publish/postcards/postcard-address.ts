// Recipients' postal addresses as the back of the card prints them: the lines in each
// country's order, the checks that refuse an address the printer would mangle, and the
// short summary shown in the recipient list. Text width is passed in. Pure.

import { addressBox } from './card-geometry';
import { postcardCountryName } from './countries';
import type { MeasureText } from './postcard-message';
import { isolatedName } from '$lib/ui/text';

export interface PostcardAddress {
	name?: string | null;
	addressLine1?: string | null;
	addressLine2?: string | null;
	city?: string | null;
	state?: string | null;
	postalCode?: string | null;
	country?: string | null;
}

export interface PostcardRecipient {
	id: string;
	name?: string | null;
	email?: string | null;
	address?: PostcardAddress | null;
}

/** A problem with how an address is written, in words the sender can fix. */
export class PostcardAddressError extends Error {}

export const addressLimits = { minLines: 2, maxLines: 7, maxLineLength: 100 } as const;

// Countries whose post expects no region line under the postal code and city.
const withoutStateLine = new Set(['DE', 'AT', 'CH', 'FR', 'NL', 'BE', 'DK', 'SE', 'FI', 'PT']);

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
const joined = (...parts: string[]): string => parts.filter((part) => part !== '').join(' ');

function localityLines(country: string, address: PostcardAddress): string[] {
	const city = text(address.city);
	const state = text(address.state);
	const postalCode = text(address.postalCode);
	switch (country) {
		case 'US':
		case 'CA':
		case 'AU':
			if (country === 'US' && state === '') throw new PostcardAddressError('US addresses need a state in State/Province.');
			return [joined(city, state, postalCode)];
		case 'GB':
			return [city, postalCode];
		case 'IE':
			return [city, state, postalCode];
		case 'IT':
			if (!/^[A-Za-z]{2}$/.test(state)) {
				throw new PostcardAddressError(
					'Italian addresses need a two-letter province code (e.g. RM) in State/Province, rather than a region name.'
				);
			}
			return [joined(postalCode, city.toUpperCase(), state.toUpperCase())];
		default: {
			const lines = [joined(postalCode, city)];
			const sameAsCity = country === 'ES' && state.toLowerCase() === city.toLowerCase();
			if (!withoutStateLine.has(country) && !sameAsCity) lines.push(state);
			return lines;
		}
	}
}

/**
 * The lines of an address on the card: name, street lines, the locality lines in the
 * country's order and the country's name; empty lines left out. `fallbackName` (the
 * person's name) stands in when the address names nobody. Throws a
 * `PostcardAddressError` for an unknown country, a US address without a state or an
 * Italian one without a province code.
 */
export function formatPostcardAddress(address: PostcardAddress, fallbackName = ''): string[] {
	const country = text(address.country).toUpperCase();
	const countryName = postcardCountryName(country);
	if (!countryName) throw new PostcardAddressError('Unknown recipient country.');
	const name = text(address.name) || text(fallbackName);
	return [name, text(address.addressLine1), text(address.addressLine2), ...localityLines(country, address), countryName]
		.map((line) => line.trim())
		.filter((line) => line !== '');
}

/** "City, Country" for the recipient list; whichever is present alone; or why there is none. */
export function postcardAddressSummary(address: PostcardAddress | null | undefined): string {
	if (!address || typeof address !== 'object') return 'No address';
	const city = text(address.city);
	const country = text(address.country);
	if (city && country) return `${city}, ${country}`;
	return city || country || 'Address incomplete';
}

export type AddressCheck = { ok: true; lines: string[] } | { ok: false; error: string };

/** Who the sender knows the recipient as: the name, else the e-mail. */
export function recipientLabel(recipient: PostcardRecipient): string {
	return text(recipient.name) || text(recipient.email);
}

/**
 * The recipient's address lines when they fit the card's address box (2 to 7 lines, each
 * one line of at most 100 characters and no wider than the box, measured in the address
 * face), else the message that blocks sending.
 */
export function checkRecipientAddress(recipient: PostcardRecipient, measure: MeasureText): AddressCheck {
	// The name is set into the messages between isolate marks.
	const who = isolatedName(recipientLabel(recipient));
	let lines: string[];
	try {
		if (!recipient.address || typeof recipient.address !== 'object') throw new Error('no address');
		lines = formatPostcardAddress(recipient.address, text(recipient.name));
	} catch (failure) {
		if (failure instanceof PostcardAddressError) {
			return { ok: false, error: `${who}: ${failure.message} Update the address in Audience before sending.` };
		}
		return { ok: false, error: 'A selected recipient has an invalid address. Update it in Audience before sending.' };
	}
	const fits =
		lines.length >= addressLimits.minLines &&
		lines.length <= addressLimits.maxLines &&
		lines.every((line) => !/[\r\n]/.test(line) && [...line].length <= addressLimits.maxLineLength && measure(line) <= addressBox.width + 0.001);
	if (!fits) return { ok: false, error: `The address for ${who} does not fit. Update it in Audience before sending.` };
	return { ok: true, lines };
}
