// Small PNG pictures for seeded board media: a diagonal two-colour gradient whose hue
// comes from the file name, so a board of thousands of media shows bitmaps (decoded off
// the page's main thread, as real photographs are) without any image files. Made once
// per hue and width.

import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, index) => {
	let value = index;
	for (let bit = 0; bit < 8; bit++) value = value & 1 ? 0xedb88320 ^ (value >>> 1) : value >>> 1;
	return value >>> 0;
});

function crc32(bytes: Uint8Array): number {
	let crc = 0xffffffff;
	for (const byte of bytes) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
	return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Buffer {
	const head = Buffer.alloc(8);
	head.writeUInt32BE(data.length, 0);
	head.write(type, 4, 'ascii');
	const body = Buffer.concat([head.subarray(4), data]);
	const tail = Buffer.alloc(4);
	tail.writeUInt32BE(crc32(body), 0);
	return Buffer.concat([head.subarray(0, 4), body, tail]);
}

function hslToRgb(hue: number, saturation: number, lightness: number): [number, number, number] {
	const a = saturation * Math.min(lightness, 1 - lightness);
	const channel = (n: number) => {
		const k = (n + hue / 30) % 12;
		return Math.round(255 * (lightness - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
	};
	return [channel(0), channel(8), channel(4)];
}

const made = new Map<string, Buffer>();

/** A PNG of `width` × two thirds of it, coloured by the hash of `name`. */
export function picturePng(name: string, width: number): Buffer {
	let hue = 0;
	for (const character of name) hue = (hue * 31 + character.charCodeAt(0)) % 360;
	const key = `${hue}:${width}`;
	const cached = made.get(key);
	if (cached) return cached;
	const height = Math.round((width * 2) / 3);
	const from = hslToRgb(hue, 0.55, 0.62);
	const to = hslToRgb((hue + 50) % 360, 0.5, 0.38);
	const rows = Buffer.alloc((width * 3 + 1) * height);
	for (let y = 0; y < height; y++) {
		const row = y * (width * 3 + 1);
		for (let x = 0; x < width; x++) {
			const t = (x / width + y / height) / 2;
			for (let c = 0; c < 3; c++) rows[row + 1 + x * 3 + c] = Math.round(from[c] + (to[c] - from[c]) * t);
		}
	}
	const header = Buffer.alloc(13);
	header.writeUInt32BE(width, 0);
	header.writeUInt32BE(height, 4);
	header[8] = 8; // bit depth
	header[9] = 2; // true colour
	const png = Buffer.concat([
		Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
		chunk('IHDR', header),
		chunk('IDAT', deflateSync(rows)),
		chunk('IEND', new Uint8Array())
	]);
	made.set(key, png);
	return png;
}
