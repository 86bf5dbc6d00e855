// The size a JPEG shows at, read from its header: the frame's width and height, swapped when
// its orientation tag turns it a quarter. Knowing it before decoding lets the page decode a
// photograph straight to tile size. Pure: bytes in, numbers out; any thread.

export interface ImageSize {
	width: number;
	height: number;
}

// Start-of-frame markers: every coding process, not the DHT, JPG and DAC markers among them.
const isFrameMarker = (marker: number) => marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;

/** The EXIF orientation (1–8) in an APP1 segment's body, or 1 when it has none. */
function exifOrientation(bytes: Uint8Array, start: number, end: number): number {
	// "Exif\0\0", then a TIFF header.
	if (end - start < 14 || bytes[start] !== 0x45 || bytes[start + 1] !== 0x78 || bytes[start + 2] !== 0x69 || bytes[start + 3] !== 0x66) return 1;
	const tiff = start + 6;
	const little = bytes[tiff] === 0x49 && bytes[tiff + 1] === 0x49;
	if (!little && !(bytes[tiff] === 0x4d && bytes[tiff + 1] === 0x4d)) return 1;
	const read16 = (at: number) => (little ? bytes[at] | (bytes[at + 1] << 8) : (bytes[at] << 8) | bytes[at + 1]);
	const read32 = (at: number) => (little ? read16(at) + read16(at + 2) * 0x10000 : read16(at) * 0x10000 + read16(at + 2));
	const directory = tiff + read32(tiff + 4);
	if (directory + 2 > end) return 1;
	const entries = read16(directory);
	for (let index = 0; index < entries; index += 1) {
		const entry = directory + 2 + index * 12;
		if (entry + 12 > end) return 1;
		if (read16(entry) === 0x0112) {
			const value = read16(entry + 8);
			return value >= 1 && value <= 8 ? value : 1;
		}
	}
	return 1;
}

/** The displayed size of the JPEG in `bytes`, or null when they hold no readable JPEG frame. */
export function jpegDisplaySize(bytes: Uint8Array): ImageSize | null {
	if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
	let orientation = 1;
	let at = 2;
	while (at + 4 <= bytes.length) {
		if (bytes[at] !== 0xff) return null;
		const marker = bytes[at + 1];
		// Fill bytes and markers without a length.
		if (marker === 0xff) {
			at += 1;
			continue;
		}
		if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
			at += 2;
			continue;
		}
		if (marker === 0xd9 || marker === 0xda) return null;
		const length = (bytes[at + 2] << 8) | bytes[at + 3];
		if (length < 2 || at + 2 + length > bytes.length) return null;
		const body = at + 4;
		if (marker === 0xe1) {
			// Other APP1 segments (XMP) carry no orientation of this kind.
			const found = exifOrientation(bytes, body, at + 2 + length);
			if (found !== 1) orientation = found;
		}
		if (isFrameMarker(marker)) {
			if (length < 7) return null;
			const height = (bytes[body + 1] << 8) | bytes[body + 2];
			const width = (bytes[body + 3] << 8) | bytes[body + 4];
			if (width === 0 || height === 0) return null;
			return orientation >= 5 ? { width: height, height: width } : { width, height };
		}
		at += 2 + length;
	}
	return null;
}
