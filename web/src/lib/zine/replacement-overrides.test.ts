import { describe, expect, it } from 'vitest';
import {
	failedReplacementMedia,
	nextRefreshTime,
	replacementOverrides,
	someReplacementUnavailable,
	type FetchedReplacement,
	type LocalReplacement
} from './replacement-overrides';
import type { Replacement } from './zine-document';
import type { ZineMedia } from './zine-print';

const minute = 60_000;
const hour = 60 * minute;
const now = Date.UTC(2026, 0, 10, 12);
const key = 'zines/acct/stack/m1/0123456789abcdef0123456789abcdef';

const library: Record<string, ZineMedia> = {
	m1: { id: 'm1', filename: 'IMG_1.jpg', width: 1200, height: 800, formats: { webp: { urls: { '1200': 'https://cdn.test/m1.webp' } } } }
};

const saved = (fields: Partial<Replacement> = {}): Replacement => ({
	objectKey: key,
	generation: '7',
	width: 6000,
	height: 4000,
	filename: 'IMG_1_full.jpg',
	expiresAt: now + 30 * 24 * hour,
	...fields
});

const entry = (fields: Partial<FetchedReplacement> = {}): FetchedReplacement => ({
	objectKey: key,
	generation: '7',
	url: 'https://storage.test/m1?sig=a',
	urlExpiresAt: now + hour,
	expiresAt: now + 30 * 24 * hour,
	filename: 'IMG_1_full.jpg',
	width: 6000,
	height: 4000,
	preview: { url: 'https://storage.test/m1-preview?sig=b', urlExpiresAt: now + hour },
	...fields
});

const local = (fields: Partial<LocalReplacement> = {}): LocalReplacement => ({
	mediaId: 'm1',
	file: new File(['x'], 'IMG_1_local.jpg', { type: 'image/jpeg' }),
	fingerprint: null,
	previewFile: new File(['y'], 'preview.webp', { type: 'image/webp' }),
	width: 5000,
	height: 3000,
	url: 'blob:local-file',
	screenUrl: 'blob:local-preview',
	previousKey: '',
	...fields
});

describe('replacementOverrides', () => {
	it('turns a live saved replacement into a media override', () => {
		const overrides = replacementOverrides({ m1: saved() }, { m1: entry() }, library, now);
		expect(overrides.m1).toMatchObject({
			id: 'm1',
			filename: 'IMG_1_full.jpg',
			width: 6000,
			height: 4000,
			thumbnail: 'https://storage.test/m1?sig=a',
			screenUrl: 'https://storage.test/m1-preview?sig=b',
			formats: { jpeg: { urls: { '6000': 'https://storage.test/m1?sig=a' } } },
			temporaryReplacement: { expiresAt: now + hour, original: library.m1 }
		});
		// The expired preview falls back to the file itself on screen.
		const stalePreview = entry({ preview: { url: 'https://storage.test/p', urlExpiresAt: now - 1 } });
		expect(replacementOverrides({ m1: saved() }, { m1: stalePreview }, library, now).m1.screenUrl).toBe('https://storage.test/m1?sig=a');
		// The record's own expiry is the earlier one here.
		expect(replacementOverrides({ m1: saved({ expiresAt: now + minute }) }, { m1: entry() }, library, now).m1.temporaryReplacement?.expiresAt).toBe(
			now + minute
		);
	});

	it.each([
		['no fetched entry', {}, saved()],
		['the entry is known unavailable', { m1: null }, saved()],
		['another object key', { m1: entry({ objectKey: `${key.slice(0, -1)}0` }) }, saved()],
		['another generation', { m1: entry({ generation: '8' }) }, saved()],
		["the document's expiry passed", { m1: entry() }, saved({ expiresAt: now })],
		["the entry's expiry passed", { m1: entry({ expiresAt: now - 1 }) }, saved()],
		["the signed URL's expiry passed", { m1: entry({ urlExpiresAt: new Date(now - 1000).toISOString() }) }, saved()]
	])('uses the original when %s', (_, fetched, replacement) => {
		expect(replacementOverrides({ m1: replacement }, fetched, library, now)).toEqual({});
	});

	it('shows a local file while the document keeps the key it was chosen against', () => {
		const chosen = local({ previousKey: '' });
		const unsaved = replacementOverrides(undefined, {}, library, now, [chosen]).m1;
		expect(unsaved).toMatchObject({ filename: 'IMG_1_local.jpg', width: 5000, thumbnail: 'blob:local-file', screenUrl: 'blob:local-preview' });
		expect(unsaved.temporaryReplacement).toBeUndefined();
		// Another edit put a replacement there meanwhile: the local file no longer applies.
		expect(replacementOverrides({ m1: saved() }, { m1: entry() }, library, now, [chosen]).m1.thumbnail).toBe('https://storage.test/m1?sig=a');

		const record = saved({ generation: '9' });
		const done = local({ previousKey: `${key}:7`, saved: record });
		const afterSave = replacementOverrides({ m1: record }, { m1: entry() }, library, now, [done]).m1;
		expect(afterSave).toMatchObject({ thumbnail: 'blob:local-file', temporaryReplacement: { expiresAt: record.expiresAt, original: library.m1 } });
		const expired = local({ saved: saved({ expiresAt: now }) });
		expect(replacementOverrides({ m1: saved({ expiresAt: now }) }, {}, library, now, [expired])).toEqual({});
	});
});

describe('someReplacementUnavailable', () => {
	it.each([
		['a live replacement is drawn', { m1: saved() }, { m1: entry() }, [], false],
		['a live replacement has no entry yet', { m1: saved() }, {}, [], true],
		['a live replacement failed to load', { m1: saved() }, { m1: null }, [], true],
		['its signed URL ran out', { m1: saved() }, { m1: entry({ urlExpiresAt: now - 1 }) }, [], true],
		['a local file stands in for it', { m1: saved() }, { m1: null }, [local({ previousKey: `${key}:7` })], false],
		['the only replacement expired: nothing is promised any more', { m1: saved({ expiresAt: now }) }, {}, [], false],
		['no replacements', undefined, {}, [], false]
	] as const)('%s → %s', (_, replacements, fetched, locals, unavailable) => {
		const overrides = replacementOverrides(replacements, fetched, library, now, locals);
		expect(someReplacementUnavailable(replacements, overrides, now)).toBe(unavailable);
	});
});

describe('nextRefreshTime', () => {
	const bare = (fields: Partial<FetchedReplacement>) => entry({ preview: null, ...fields });

	it.each([
		['nothing fetched: in 23 hours', undefined, {}, now + 23 * hour],
		['a signed URL expiring in 5 minutes: 4 minutes ahead', undefined, { m1: bare({ urlExpiresAt: now + 5 * minute }) }, now + 4 * minute],
		['a URL expiring in 30 seconds: never sooner than a minute', undefined, { m1: bare({ urlExpiresAt: now + 30_000 }) }, now + minute],
		['the preview URL counts', undefined, { m1: entry({ preview: { url: 'p', urlExpiresAt: now + 10 * minute } }) }, now + 9 * minute],
		['a record expiry counts', { m1: saved({ expiresAt: now + 2 * hour }) }, { m1: bare({ urlExpiresAt: now + 3 * hour }) }, now + 2 * hour - minute],
		['far expiries: capped at 23 hours', undefined, { m1: bare({ urlExpiresAt: now + 48 * hour }), m2: null }, now + 23 * hour]
	])('%s', (_, replacements, entries, expected) => {
		expect(nextRefreshTime(now, replacements, entries)).toBe(expected);
	});
});

describe('failedReplacementMedia', () => {
	const overrides = replacementOverrides({ m1: saved() }, { m1: entry() }, library, now);

	it.each([
		['the print URL failed', 'https://storage.test/m1?sig=a', [], 'm1'],
		['the screen URL failed', 'https://storage.test/m1-preview?sig=b', [], 'm1'],
		["the original's URL failed", 'https://cdn.test/m1.webp', [], null],
		['an unsaved local file stands for it', 'https://storage.test/m1?sig=a', [local()], null]
	])('%s', (_, url, locals, expected) => {
		expect(failedReplacementMedia(overrides, 'm1', url, locals)).toBe(expected);
	});
});
