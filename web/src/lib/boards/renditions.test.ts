import { describe, expect, it } from 'vitest';
import { largestSrcsetUrl, mediaDisplayUrl, preferredMediaDisplayUrl, renditionSrcset, staticAssetUrl } from './renditions';

const media = {
	id: 'media-1',
	formats: {
		jpeg: { widths: [640, 1280], urls: { '640': 'https://cdn.test/1-640.jpg', '1280': 'https://cdn.test/1-1280.jpg' } },
		webp: { widths: [640, 1280, 2048], urls: { '640': 'https://cdn.test/1-640.webp', '1280': 'https://cdn.test/1-1280.webp' } }
	}
};

describe('renditionSrcset', () => {
	it('takes webp before jpeg by default and skips widths without an address', () => {
		expect(renditionSrcset(media)).toBe('https://cdn.test/1-640.webp 640w, https://cdn.test/1-1280.webp 1280w');
	});

	it.each([
		['a named format', media, 'jpeg', 'https://cdn.test/1-640.jpg 640w, https://cdn.test/1-1280.jpg 1280w'],
		['a list with none of them', media, ['avif', 'png'], '']
	])('%s', (_name, record, format, expected) => {
		expect(renditionSrcset(record, format)).toBe(expected);
	});

	it.each([
		['no formats', { id: 'media-2' }, undefined, 'Media media-2 asset has no formats'],
		['no formats and no id', {}, undefined, 'Media unknown asset has no formats'],
		['a missing format', { id: 'media-3', formats: { jpeg: {} } }, 'png', 'Format png not found for media media-3. Available formats: jpeg'],
		['an empty format table', { id: 'media-4', formats: {} }, 'png', 'Format png not found for media media-4. Available formats: none']
	])('fails for %s', (_name, record, format, message) => {
		expect(() => renditionSrcset(record, format)).toThrow(message);
	});
});

describe('mediaDisplayUrl', () => {
	it.each([
		['the first listed format at 1280', media, undefined, 'https://cdn.test/1-1280.jpg'],
		['a single format', media, 'webp', 'https://cdn.test/1-1280.webp'],
		['a single format without 1280', { formats: { png: { urls: { '300': 'p' } } } }, 'png', ''],
		['any address as a last resort', { formats: { gif: { urls: { '300': 'https://cdn.test/x.gif' } } } }, undefined, 'https://cdn.test/x.gif'],
		['nothing', {}, undefined, '']
	])('%s', (_name, record, formats, expected) => {
		expect(mediaDisplayUrl(record, formats)).toBe(expected);
	});

	it('prefers avif and webp for display where asked', () => {
		expect(preferredMediaDisplayUrl(media)).toBe('https://cdn.test/1-1280.webp');
	});

	it('finds the largest srcset entry and builds static addresses', () => {
		expect(largestSrcsetUrl('a 640w, b 1280w')).toBe('b');
		expect(largestSrcsetUrl('')).toBeUndefined();
		expect(staticAssetUrl('/lottie/shutter.json')).toBe('/static/lottie/shutter.json');
	});
});
