import { describe, expect, it } from 'vitest';
import { decodeHtmlEntities, encodeHtmlEntities } from './entities';

describe('decodeHtmlEntities', () => {
	it.each([
		['a hexadecimal emoji', '&#x1F600;', '😀'],
		['a decimal reference', '&#233;t&#233;', 'été'],
		['curly quotes as straight ones', '&ldquo;Hi&rdquo; &lsquo;x&rsquo;', '"Hi" \'x\''],
		['case-sensitive names', '&dagger;&Dagger;', '†‡'],
		['an unknown name as written', '&hearts; &AMP;', '&hearts; &AMP;'],
		['a reference beyond Unicode as written', '&#x110000; &#99999999999999999999;', '&#x110000; &#99999999999999999999;'],
		['a surrogate as written', '&#xD800;&#56319;', '&#xD800;&#56319;'],
		['a bare ampersand', 'Fish & chips', 'Fish & chips'],
		['one level only', '&amp;lt;', '&lt;']
	])('decodes %s', (_name, input, expected) => {
		expect(decodeHtmlEntities(input)).toBe(expected);
	});

	it('returns non-text input as it is', () => {
		const value = { a: 1 };
		expect(decodeHtmlEntities(value)).toBe(value);
		expect(decodeHtmlEntities(null)).toBe(null);
	});
});

describe('encodeHtmlEntities', () => {
	it('encodes the five characters with decimal or named references', () => {
		expect(encodeHtmlEntities(`<a href="x">'&'</a>`)).toBe('&#60;a href=&#34;x&#34;&#62;&#39;&#38;&#39;&#60;/a&#62;');
		expect(encodeHtmlEntities(`<"'&>`, { useNamedReferences: true })).toBe('&lt;&quot;&apos;&amp;&gt;');
	});

	it('encodes in one pass and round-trips through the decoder', () => {
		const text = `Tom & Jerry <3 "quoted" &amp; it's`;
		expect(encodeHtmlEntities('<', { useNamedReferences: true })).toBe('&lt;');
		for (const named of [true, false]) {
			expect(decodeHtmlEntities(encodeHtmlEntities(text, { useNamedReferences: named }))).toBe(text);
		}
	});
});
