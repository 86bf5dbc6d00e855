import { afterEach, describe, expect, it, vi } from 'vitest';
import {
	compareFingerprints,
	comparisonMessages,
	comparisonPasses,
	createPhotoComparer,
	fingerprintDistance,
	fingerprintFromGrey,
	filenamesMatch,
	greyOf,
	type PhotoFingerprint
} from './photo-fingerprint';
import type { ZineMedia } from './zine-print';

const grid = (value: (x: number, y: number) => number) => Array.from({ length: 32 * 32 }, (_, i) => value(i % 32, Math.floor(i / 32)));

const corner = (x: number, y: number) => (x > 20 && y < 9 ? 255 : (x + y) * 2);

// Expected bits computed offline with scipy.fft.dctn(grey, type=2)[:8, :8], row
// by row without the (0, 0) term, one bit per value above the 32nd smallest.
// The fixtures avoid symmetric patterns, whose many zero terms tie at the threshold.
const fixtures: { name: string; grey: number[]; bits: string }[] = [
	{
		name: 'quadratic rings',
		grey: grid((x, y) => ((x * x + 2 * y * y) * 7) % 251),
		bits: '110010100100100110110110010010000000100101111010100011101111011'
	},
	{
		name: 'bright corner',
		grey: grid(corner),
		bits: '010011010110110101101101011011001001001010010010100100101001011'
	},
	{
		name: 'bright corner with a little noise',
		grey: grid((x, y) => Math.max(0, Math.min(255, corner(x, y) + ((x * 13 + y * 7) % 5) * 3 - 6))),
		bits: '010011010110110101101101011011001001001010010010100100101001011'
	},
	{
		name: 'slanted stripes',
		grey: grid((x, y) => ((x * 3 + y * 7) % 17) * 15),
		bits: '101010100000000010001001010001011111111010101011111111100000101'
	}
];

describe('fingerprintFromGrey', () => {
	it.each(fixtures)('matches the offline transform: $name', ({ grey, bits }) => {
		const fingerprint = fingerprintFromGrey(grey, 1.5);
		expect(fingerprint).toEqual({ bits, aspect: 1.5 });
		// 32 of the 63 values are at or below the threshold.
		expect(bits.replaceAll('1', '').length).toBe(32);
	});

	it.each([
		['flat grey', grid(() => 128)],
		['variance 12.25', grid((x) => (x % 2 ? 131 : 124))],
		['variance 4', grid((x, y) => ((x + y) % 2 ? 130 : 126))]
	])('gives none for a flat image: %s', (_, grey) => {
		expect(fingerprintFromGrey(grey, 1)).toBeNull();
	});

	it('keeps a fingerprint at variance 16', () => {
		expect(fingerprintFromGrey(grid((x, y) => ((x + y) % 2 ? 132 : 124)), 1)).not.toBeNull();
	});

	it('refuses values that are not 32 × 32', () => {
		expect(() => fingerprintFromGrey(new Array(31 * 32).fill(0), 1)).toThrow('32 × 32');
	});

	it('reads grey as 0.299 R + 0.587 G + 0.114 B, rounded', () => {
		expect(greyOf([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 0])).toEqual([76, 150, 29, 18]);
	});
});

describe('compareFingerprints', () => {
	const base = fixtures[1].bits;
	const flip = (bits: string, count: number) => [...bits].map((bit, i) => (i < count ? (bit === '1' ? '0' : '1') : bit)).join('');
	const at = (bits: string, aspect = 1.5): PhotoFingerprint => ({ bits, aspect });

	it.each([
		['the same photograph', at(base), at(base), 'similar'],
		['17 bits apart', at(base), at(flip(base, 17)), 'similar'],
		['18 bits apart', at(base), at(flip(base, 18)), 'different'],
		['aspect ratios a factor 1.08 apart', at(base, 1.5), at(base, 1.5 * 1.08), 'similar'],
		['aspect ratios a factor 1.09 apart', at(base, 1.5), at(base, 1.5 * 1.09), 'different'],
		['portrait against landscape', at(base, 2 / 3), at(base, 1.5), 'different'],
		['no fingerprint of the original', null, at(base), 'unavailable'],
		['no fingerprint of the file', at(base), null, 'unavailable']
	] as const)('%s', (_, a, b, expected) => {
		expect(compareFingerprints(a, b)).toBe(expected);
	});

	it('tells unrelated fixtures apart and noise does not', () => {
		const [rings, corner, noised, stripes] = fixtures.map((each) => fingerprintFromGrey(each.grey, 1));
		expect(compareFingerprints(corner, noised)).toBe('similar');
		expect(fingerprintDistance(rings!, corner!)).toBeGreaterThanOrEqual(18);
		expect(compareFingerprints(stripes, corner)).toBe('different');
	});
});

describe('filenamesMatch', () => {
	it.each([
		['NFD "é" against NFC', 'Cafe\u0301.jpg', 'Caf\u00e9.jpg', true],
		['case and extension differ', 'IMG_1.JPG', 'img_1.jpeg', true],
		['spaces around the name', '  holiday.png ', 'holiday.tif', true],
		['only the last extension goes', 'scan.tar.jpg', 'scan.jpg', false],
		['double extension kept before the last', 'photo.final.jpg', 'photo.final.tiff', true],
		['a name without extension', 'IMG_2', 'img_2.heic', true],
		['a leading dot is not an extension', '.hidden', '.HIDDEN', true],
		['different names', 'IMG_1.jpg', 'IMG_10.jpg', false]
	])('%s', (_, a, b, expected) => {
		expect(filenamesMatch(a, b)).toBe(expected);
	});
});

describe('comparison messages', () => {
	it.each([
		['similar, same name', 'similar', true, []],
		['similar, other name', 'similar', false, ['The photographs look similar, but their filenames differ.']],
		['different, same name', 'different', true, ['This may be a different photograph.']],
		['different, other name', 'different', false, ['This may be a different photograph.', 'The filenames also differ.']],
		[
			'unavailable, other name',
			'unavailable',
			false,
			['We couldn’t compare these photographs. Please check them before continuing.', 'The filenames also differ.']
		]
	] as const)('%s', (_, image, filenameMatches, lines) => {
		expect(comparisonMessages({ image, filenameMatches })).toEqual(lines);
		expect(comparisonPasses({ image, filenameMatches })).toBe(image === 'similar' && filenameMatches);
	});
});

describe('createPhotoComparer', () => {
	afterEach(() => vi.useRealTimers());

	const media = (id: string, filename?: string): ZineMedia => ({
		id,
		filename,
		formats: { jpeg: { urls: { '256': `https://cdn.test/${id}-256.jpg`, '2048': `https://cdn.test/${id}-2048.jpg` } } }
	});
	const fingerprint = (bits: string): PhotoFingerprint => ({ bits, aspect: 1 });
	const image = (width = 300, height = 300) => ({ width, height }) as HTMLCanvasElement;

	it('loads the 256 px print rendition once and reports names', async () => {
		const load = vi.fn(async () => image());
		const comparer = createPhotoComparer(load, () => fingerprint(fixtures[0].bits));
		const first = await comparer.compare(media('m1', 'IMG_1.JPG'), fingerprint(fixtures[0].bits), 'img_1.jpeg');
		expect(first).toEqual({ image: 'similar', filenameMatches: true, originalUrl: 'https://cdn.test/m1-256.jpg', originalFilename: 'IMG_1.JPG' });
		const second = await comparer.compare(media('m1', 'IMG_1.JPG'), fingerprint(fixtures[3].bits), 'other.jpg');
		expect(second.image).toBe('different');
		expect(second.filenameMatches).toBe(false);
		expect(load).toHaveBeenCalledTimes(1);
		comparer.clear();
		await comparer.compare(media('m1'), null, 'x.jpg');
		expect(load).toHaveBeenCalledTimes(2);
	});

	it('keeps the fingerprints of 32 originals, dropping the oldest', async () => {
		const load = vi.fn(async () => image());
		const comparer = createPhotoComparer(load, () => fingerprint(fixtures[0].bits));
		for (let i = 0; i < 33; i += 1) await comparer.compare(media(`m${i}`), null, 'a.jpg');
		await comparer.compare(media('m32'), null, 'a.jpg');
		expect(load).toHaveBeenCalledTimes(33);
		await comparer.compare(media('m0'), null, 'a.jpg');
		expect(load).toHaveBeenCalledTimes(34);
	});

	it('gives "unavailable" for an original that fails, times out or is flat, named "Original photograph" without a name', async () => {
		vi.useFakeTimers();
		const flat = createPhotoComparer(async () => image(), () => null);
		expect((await flat.compare(media('m1'), fingerprint(fixtures[0].bits), 'a.jpg')).image).toBe('unavailable');

		const failing = createPhotoComparer(async () => Promise.reject(new Error('404')), () => fingerprint(fixtures[0].bits));
		const failed = await failing.compare(media('m1'), fingerprint(fixtures[0].bits), 'a.jpg');
		expect(failed).toMatchObject({ image: 'unavailable', originalFilename: 'Original photograph' });

		let seen: AbortSignal | undefined;
		const hanging = createPhotoComparer((_, signal) => {
			seen = signal;
			return new Promise(() => {});
		});
		const pending = hanging.compare(media('m1'), fingerprint(fixtures[0].bits), 'a.jpg');
		await vi.advanceTimersByTimeAsync(5000);
		expect((await pending).image).toBe('unavailable');
		expect(seen?.aborted).toBe(true);
	});

	it('passes a cancellation on as an abort', async () => {
		const controller = new AbortController();
		const comparer = createPhotoComparer(() => new Promise(() => {}));
		const pending = comparer.compare(media('m1'), null, 'a.jpg', controller.signal);
		controller.abort();
		await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
	});
});
