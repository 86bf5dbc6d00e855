import { describe, expect, it } from 'vitest';
import { deepLinkOf, makeQrCode, qrFileName, qrSvgText } from './qr-code';

describe('deep-link QR code', () => {
	it('names the files after the block', () => {
		expect(qrFileName('b-12', 'png')).toBe('qr-code-b-12.png');
		expect(qrFileName('b-12', 'svg')).toBe('qr-code-b-12.svg');
	});

	it('uses the smallest version that fits at level M', () => {
		// Version 1 at level M holds 14 bytes, version 2 holds 26.
		expect(makeQrCode('a'.repeat(14)).getModuleCount()).toBe(21);
		expect(makeQrCode('a'.repeat(15)).getModuleCount()).toBe(25);
	});

	it('draws the SVG 800 px across without margin', () => {
		const svg = qrSvgText(makeQrCode('https://ada.example.test/tides/blocks/b1'));
		expect(svg).toMatch(/width="800(\.0+)?px"/);
		expect(svg).toMatch(/height="800(\.0+)?px"/);
	});

	it.each([
		['a stack address', 'https://x.test/tides', 'https://x.test/tides/blocks/b1'],
		['a trailing slash', 'https://x.test/tides/', 'https://x.test/tides/blocks/b1'],
		['no address', null, ''],
		['empty address', '', '']
	])('deep link with %s', (_what, url, link) => expect(deepLinkOf(url, 'b1')).toBe(link));
});
