import { describe, expect, it } from 'vitest';
import { linkAddressToSet, normalizeLinkAddress } from './link-address';

describe('page text menu addresses', () => {
	it.each([
		['site path', '/a', '/a', '/a'],
		['protocol-relative gets the prefix in front', '//a', 'https:////a', 'https:////a'],
		['upper-case scheme kept', 'HTTP://x.com', 'HTTP://x.com', 'HTTP://x.com'],
		['bare host', 'x.com', 'https://x.com', 'https://x.com'],
		['spaces around are trimmed', '  https://x.com/a  ', 'https://x.com/a', 'https://x.com/a'],
		['spaces inside are refused', 'x .com', 'https://x .com', null],
		['script scheme becomes a bogus host and is refused', 'javascript:x', 'https://javascript:x', null],
		['backslash path reads as another host', '/\\evil.com', '/\\evil.com', null],
		['machine-local host', 'localhost:3000/a', 'https://localhost:3000/a', null]
	])('%s', (_what, input, normalized, set) => {
		expect(normalizeLinkAddress(input)).toBe(normalized);
		expect(linkAddressToSet(input)).toBe(set);
	});
});
