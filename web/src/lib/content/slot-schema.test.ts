import { describe, expect, it } from 'vitest';
import { contentLimits } from './content-limits';
import { copyWithoutPrototypeKeys, hasPrototypeKey, parseClipboardSlot } from './clipboard-guard';
import { buildSlotSchema, containsMaliciousCode, contentIdSchema, mediaIdSchema, urlSchema, validateSlot } from './slot-schema';

function slot(fields: Record<string, unknown> = {}) {
	return { id: 'slot-0001', type: 'empty', sorting: 0, level: 0, mediaIds: [], text: '', ...fields };
}

function child(fields: Record<string, unknown> = {}) {
	return slot({ id: `child-${Math.random().toString(36).slice(2, 10)}`, level: 1, ...fields });
}

function issuesOf(input: unknown) {
	const result = validateSlot(input);
	return result.ok ? [] : result.issues.map((issue) => issue.message);
}

function cleaned(input: unknown) {
	const result = validateSlot(input);
	if (!result.ok) throw new Error(result.issues.map((issue) => issue.message).join('; '));
	return result.slot;
}

const manyProperties = (count: number) => Object.fromEntries(Array.from({ length: count }, (_, i) => [`key${i}`, 'v']));

describe('SlotSchema refusals', () => {
	it.each([
		['an onclick attribute in text', slot({ type: 'text', text: '<p onclick="x()">hi</p>' }), 'Text content contains potentially malicious code'],
		['a script tag in text', slot({ type: 'headline', text: '<script>x()</script>' }), 'Text content contains potentially malicious code'],
		['a javascript: link in text', slot({ type: 'text', text: '<a href="javascript:x">a</a>' }), 'Text content contains potentially malicious code'],
		['a data: image in text', slot({ type: 'text', text: '<img src="data:image/png;base64,AAA">' }), 'Text content contains potentially malicious code'],
		['a CSS expression in text', slot({ type: 'text', text: '<p>width: expression(alert(1))</p>' }), 'Text content contains potentially malicious code'],
		['an object tag in text', slot({ type: 'text', text: '<object data="x"></object>' }), 'Text content contains potentially malicious code'],
		['media on a text slot', slot({ type: 'text', text: '<p>a</p>', mediaIds: ['media-1'] }), 'Text-like slots must not have mediaIds'],
		['a primary on a headline', slot({ type: 'headline', text: 'a', primaryMediaId: 'media-1' }), 'Text-like slots must not have primaryMediaId'],
		['a primary not in mediaIds', slot({ type: 'media', primaryMediaId: 'media-1', mediaIds: ['media-2'] }), 'Primary media ID must be included in mediaIds array'],
		['an embed without an item', slot({ type: 'embed', properties: { embedProvider: 'youtube', embedId: 'x' } }), 'Embed slots must reference a YouTube, Vimeo, Instagram or X item'],
		['an embed with media', slot({ type: 'embed', mediaIds: ['media-1'], properties: { embedProvider: 'x', embedId: '12345' } }), 'Embed slots must not have media'],
		['a product without id', slot({ type: 'product' }), 'Product slots must have a product ID'],
		['a javascript: thumbnail', slot({ thumbnailUrl: 'javascript:alert(1)' }), 'Thumbnail URL must use HTTP or HTTPS protocol'],
		['an unreadable thumbnail', slot({ thumbnailUrl: 'not a url' }), 'Invalid thumbnail URL format'],
		['33 properties', slot({ properties: manyProperties(33) }), "Slot 'slot-0001' has too many properties (max 32)"],
		['a tag in a property', slot({ properties: { label: '<b>x</b>' } }), "Property 'label' contains HTML tags (not allowed)"],
		['a hostile lead-in', slot({ properties: { leadIn: '<img src=x onerror=alert(1)>' } }), 'LeadIn content contains potentially malicious code'],
		['an over-long lead-in', slot({ properties: { leadIn: 'a'.repeat(100001) } }), 'LeadIn cannot exceed 100000 characters'],
		['an article headline of 1001 visible characters', slot({ type: 'article', properties: { headline: `<h1>${'a'.repeat(1001)}</h1>` } }), 'Article headline is too long'],
		['children on a media slot', slot({ type: 'media', slots: [child()] }), 'Nested slots are only allowed on container slots'],
		['a gallery at level 1', slot({ type: 'gallery', level: 1 }), 'Container slots must be top-level'],
		['a gallery inside a gallery', slot({ type: 'gallery', slots: [child({ type: 'gallery' })] }), 'Container slots cannot contain another container'],
		['a child at level 0', slot({ type: 'gallery', slots: [child({ level: 0 })] }), 'Container children must have level 1'],
		['a list of 251 items', slot({ type: 'list', properties: { listKind: 'link-list' }, slots: Array.from({ length: 251 }, () => child()) }), 'Lists support up to 250 items'],
		['a list of an unknown kind', slot({ type: 'list', properties: { listKind: 'grid' } }), 'Invalid Page List kind'],
		['a list property of another kind', slot({ type: 'list', properties: { listKind: 'link-list', listTitle: 'Events' } }), 'Unknown List property: listTitle'],
		['media on a list', slot({ type: 'list', properties: { listKind: 'table' }, mediaIds: ['media-1'] }), 'List container slots cannot own media directly'],
		['a hostile text child', slot({ type: 'gallery', slots: [child({ type: 'text', text: '<p onmouseover="x">a</p>' })] }), 'Text content contains potentially malicious code'],
		['a product child without id', slot({ type: 'gallery', slots: [child({ type: 'product' })] }), 'Product slots must have a product ID']
	])('refuses %s', (_name, input, message) => {
		expect(issuesOf(input)).toContain(message);
	});

	it('reports a malformed child by its index with all its messages', () => {
		const result = validateSlot(slot({ type: 'gallery', slots: [child(), { id: 'x', type: 'media', sorting: -1, level: 1 }] }));
		expect(result.ok).toBe(false);
		if (result.ok) return;
		expect(result.issues[0].path).toEqual(['slots', 1]);
		expect(result.issues[0].message).toMatch(/^Invalid container child at index 1: ID contains invalid characters; .+/);
	});

	it('refuses unknown fields on slots and children', () => {
		expect(validateSlot(slot({ extra: 1 })).ok).toBe(false);
		expect(validateSlot(slot({ type: 'gallery', slots: [child({ extra: 1 })] })).ok).toBe(false);
	});

	it('gives the path of each issue', () => {
		const result = validateSlot(slot({ type: 'media', primaryMediaId: 'media-1', mediaIds: ['media-2'], properties: { a: '<i>x</i>' } }));
		expect(result.ok ? [] : result.issues.map((issue) => issue.path)).toEqual([['mediaIds'], ['properties', 'a']]);
	});
});

describe('SlotSchema cleaning', () => {
	it('sanitises the same text once the event attribute is gone', () => {
		expect(cleaned(slot({ type: 'text', text: '<p class="lead">hi <u>there</u></p>' })).text).toBe('<p class="lead">hi there</p>');
	});

	it.each([
		['prose that mentions metadata:', '<p>metadata: ISO 200</p>', '<p>metadata: ISO 200</p>'],
		['a data: prefix written as text', 'data: the new oil', 'data: the new oil'],
		['a metadata: title attribute', '<a href="https://a.example" title="metadata: x">a</a>', '<a href="https://a.example" target="_blank" rel="noopener noreferrer nofollow">a</a>']
	])('accepts %s', (_name, text, expected) => {
		expect(cleaned(slot({ type: 'text', text })).text).toBe(expected);
	});

	it('accepts a data: mention in a lead-in but not a data: source', () => {
		expect(cleaned(slot({ properties: { leadIn: 'metadata: ISO 200' } })).properties?.leadIn).toBe('metadata: ISO 200');
		expect(issuesOf(slot({ properties: { leadIn: '<img src="data:image/png;base64,AAA">' } }))).toEqual([
			'LeadIn content contains potentially malicious code'
		]);
	});

	it('stores a caption as plain text', () => {
		expect(cleaned(slot({ caption: '<b>Hi</b>' })).caption).toBe('Hi');
		expect(cleaned(slot({ caption: 'Fish & chips' })).caption).toBe('Fish & chips');
	});

	it('keeps a plain address property as written', () => {
		const link = 'https://a.example/?a=1&notify=2';
		expect(cleaned(slot({ properties: { link } })).properties?.link).toBe(link);
	});

	it('cuts a long plain property to 1000 characters and drops json', () => {
		const result = cleaned(slot({ properties: { note: 'a'.repeat(1200), json: '{"x":1}', count: 3, on: true, none: null } }));
		expect(result.properties).toEqual({ note: 'a'.repeat(1000), count: 3, on: true, none: null });
	});

	it('sanitises lead-ins and article headlines as rich text', () => {
		const result = cleaned(slot({ type: 'article', properties: { leadIn: '<p>Hi <u>u</u></p>', headline: '<h1>Big <em>day</em></h1>' } }));
		expect(result.properties).toEqual({ leadIn: '<p>Hi u</p>', headline: '<h1>Big <em>day</em></h1>' });
	});

	it('keeps an allowed embed thumbnail and drops a foreign one', () => {
		const embed = (thumbnail: string) =>
			cleaned(slot({ type: 'embed', properties: { embedProvider: 'x', embedId: '12345', embedThumbnailUrl: thumbnail } })).properties;
		expect(embed('https://pbs.twimg.com/media/a.jpg')?.embedThumbnailUrl).toBe('https://pbs.twimg.com/media/a.jpg');
		expect(embed('https://evil-cdninstagram.com/a.jpg')).toEqual({ embedProvider: 'x', embedId: '12345' });
	});

	it('cleans list children: slug dropped, captions plain, defaults filled', () => {
		const result = cleaned(
			slot({
				type: 'list',
				properties: { listKind: 'link-list' },
				slots: [{ id: 'item-0001', type: 'empty', sorting: 0, level: 1, caption: '<i>Title</i>', properties: { slug: 's', link: '/a' } }]
			})
		);
		expect(result.slots).toEqual([
			{ id: 'item-0001', type: 'empty', sorting: 0, level: 1, caption: 'Title', properties: { link: '/a' }, mediaIds: [], text: '', slots: [] }
		]);
	});

	it('fills defaults on a minimal slot', () => {
		expect(cleaned({ id: 'slot-0001', type: 'empty', sorting: 0 })).toEqual({
			id: 'slot-0001',
			type: 'empty',
			sorting: 0,
			mediaIds: [],
			text: '',
			slots: []
		});
	});

	it('applies the limits it is built with', () => {
		const { SlotSchema } = buildSlotSchema({ ...contentLimits, maxSlotProperties: 1, maxPropertyStringChars: 3 });
		const result = SlotSchema.safeParse(slot({ properties: { a: 'abcdef' } }));
		expect(result.success && result.data.properties).toEqual({ a: 'abc' });
		expect(SlotSchema.safeParse(slot({ properties: { a: '1', b: '2' } })).success).toBe(false);
	});
});

describe('identifiers and URLs', () => {
	it.each([
		[contentIdSchema, '', 'ID cannot be empty'],
		[contentIdSchema, 'a'.repeat(129), 'ID too long'],
		[contentIdSchema, 'abc def', 'ID contains invalid characters'],
		[mediaIdSchema, '', 'Media ID cannot be empty'],
		[mediaIdSchema, 'm'.repeat(257), 'Media ID too long'],
		[mediaIdSchema, 'media/1', 'Media ID contains invalid characters'],
		[urlSchema, 'nope', 'Invalid URL format'],
		[urlSchema, 'ftp://a.example/x', 'URL must use HTTP or HTTPS protocol']
	])('refuses %#', (schema, value, message) => {
		const result = schema.safeParse(value);
		expect(result.success ? null : result.error.issues[0].message).toBe(message);
	});

	it('accepts well-formed ids', () => {
		expect(contentIdSchema.safeParse('V1StGXR8_Z5jdHi6B-myT').success).toBe(true);
		expect(mediaIdSchema.safeParse('local:abc%20.jpg').success).toBe(true);
	});

	it('looks for data: only where it can act', () => {
		expect(containsMaliciousCode('metadata: ISO 200')).toBe(false);
		expect(containsMaliciousCode('<a href="data:text/html,x">a</a>')).toBe(true);
		expect(containsMaliciousCode('<img src=data:image/png,x>')).toBe(true);
		expect(containsMaliciousCode('<img alt=">" src="data:image/png,x">')).toBe(true);
		expect(containsMaliciousCode('<img alt=">" onerror="x()">')).toBe(true);
		expect(containsMaliciousCode('a < b, data: c')).toBe(false);
		expect(containsMaliciousCode('<p>turn on = off</p>')).toBe(false);
	});
});

describe('clipboard', () => {
	it.each([
		['at the top', JSON.parse('{"__proto__": {"polluted": true}, "id": "slot-0001"}')],
		['in properties', slot({ properties: JSON.parse('{"constructor": "x"}') })],
		['in a child', slot({ type: 'gallery', slots: [JSON.parse('{"prototype": {}}')] })]
	])('refuses a prototype key %s', (_name, value) => {
		expect(hasPrototypeKey(value)).toBe(true);
		expect(parseClipboardSlot(value)).toEqual({ ok: false, issues: [{ message: 'Invalid clipboard slot', path: [] }] });
		expect(({} as Record<string, unknown>).polluted).toBeUndefined();
	});

	it('accepts clean clipboard data through the slot schema', () => {
		expect(parseClipboardSlot(slot({ caption: '<b>Hi</b>' }))).toMatchObject({ ok: true, slot: { caption: 'Hi' } });
	});

	it('copies own enumerable keys, symbols included, without prototype keys', () => {
		const copy = copyWithoutPrototypeKeys(JSON.parse('{"a": [{"constructor": 1, "b": 2}], "__proto__": {"x": 1}}'));
		expect(copy).toEqual({ a: [{ b: 2 }] });
		expect(hasPrototypeKey(copy)).toBe(false);

		const mark = Symbol('mark');
		const source = Object.defineProperty({ [mark]: { n: 1 }, kept: 1 }, 'hidden', { value: 2, enumerable: false });
		const symbolCopy = copyWithoutPrototypeKeys(source) as Record<PropertyKey, unknown>;
		expect(Reflect.ownKeys(symbolCopy)).toEqual(['kept', mark]);
		expect(symbolCopy[mark]).toEqual({ n: 1 });
		expect(symbolCopy[mark]).not.toBe(source[mark]);
	});
});
