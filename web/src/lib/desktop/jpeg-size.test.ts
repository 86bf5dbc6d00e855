import { describe, expect, it } from 'vitest';
import { jpegDisplaySize } from './jpeg-size';

const segment = (marker: number, body: number[]) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
const be16 = (value: number) => [value >> 8, value & 0xff];
const le16 = (value: number) => [value & 0xff, value >> 8];

// An APP1 EXIF segment whose first directory holds the orientation tag.
function exif(orientation: number, little: boolean): number[] {
	const u16 = little ? le16 : be16;
	const u32 = (value: number) => (little ? [...le16(value & 0xffff), ...le16(value >>> 16)] : [...be16(value >>> 16), ...be16(value & 0xffff)]);
	const tiff = [...(little ? [0x49, 0x49] : [0x4d, 0x4d]), ...u16(42), ...u32(8), ...u16(1), ...u16(0x0112), ...u16(3), ...u32(1), ...u16(orientation), 0, 0, ...u32(0)];
	return segment(0xe1, [0x45, 0x78, 0x69, 0x66, 0, 0, ...tiff]);
}

const frame = (marker: number, width: number, height: number) => segment(marker, [8, ...be16(height), ...be16(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
const jpeg = (...parts: number[][]) => new Uint8Array([0xff, 0xd8, ...parts.flat(), 0xff, 0xd9]);
const app0 = segment(0xe0, [0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0]);
const xmp = segment(0xe1, [...new TextEncoder().encode('http://ns.adobe.com/xap/1.0/\0<x/>')]);
const table = segment(0xc4, [0, ...new Array(16).fill(0)]);

describe('jpegDisplaySize', () => {
	it.each([
		{ name: 'a baseline frame', bytes: jpeg(app0, frame(0xc0, 6000, 4000)), size: { width: 6000, height: 4000 } },
		{ name: 'a progressive frame after a Huffman table', bytes: jpeg(table, frame(0xc2, 640, 480)), size: { width: 640, height: 480 } },
		{ name: 'orientation 6 (Intel order) turns it', bytes: jpeg(exif(6, true), frame(0xc0, 6000, 4000)), size: { width: 4000, height: 6000 } },
		{ name: 'orientation 8 (Motorola order) turns it', bytes: jpeg(exif(8, false), xmp, frame(0xc0, 6000, 4000)), size: { width: 4000, height: 6000 } },
		{ name: 'orientation 3 keeps it', bytes: jpeg(exif(3, true), frame(0xc0, 6000, 4000)), size: { width: 6000, height: 4000 } },
		{ name: 'fill bytes before a marker', bytes: jpeg([0xff, 0xff], frame(0xc1, 30, 20)), size: { width: 30, height: 20 } }
	])('reads $name', ({ bytes, size }) => {
		expect(jpegDisplaySize(bytes)).toEqual(size);
	});

	it.each([
		{ name: 'not a JPEG', bytes: new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0]) },
		{ name: 'a JPEG cut before its frame', bytes: jpeg(app0).slice(0, 12) },
		{ name: 'scan data before any frame', bytes: jpeg(segment(0xda, [0, 0, 0])) },
		{ name: 'a frame of no size', bytes: jpeg(frame(0xc0, 0, 4000)) },
		{ name: 'a segment longer than the file', bytes: new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0x40, 0x00, 1, 2]) }
	])('gives nothing for $name', ({ bytes }) => {
		expect(jpegDisplaySize(bytes)).toBeNull();
	});
});
