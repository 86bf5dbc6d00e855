// A tiny software canvas for Node tests: fills rectangles and draws solid-colour "images"
// under translation and rectangular clips (rotation is not supported and refused), then
// encodes the pixels as an RGB PNG. Enough to check where slides put their photos.

import { deflateSync } from 'node:zlib';
import type { DrawContext, DrawableImage } from '../draw';
import { FixedMetricsContext } from './fixed-metrics';

interface State {
	tx: number;
	ty: number;
	clip: { x0: number; y0: number; x1: number; y1: number };
	fillStyle: string;
}

/** An image whose pixels are all one colour, e.g. "#c0392b". */
export const solidImage = (color: string, width: number, height: number): DrawableImage => ({ source: { color } as unknown as CanvasImageSource, width, height });

export class RasterContext extends FixedMetricsContext implements DrawContext {
	readonly pixels: Uint8Array;
	#state: State;
	#stack: State[] = [];
	#path: { x: number; y: number; width: number; height: number } | null = null;
	strokeStyle = '#000000';
	lineWidth = 1;
	globalAlpha = 1;
	textAlign: CanvasTextAlign = 'left';
	textBaseline: CanvasTextBaseline = 'alphabetic';

	constructor(
		readonly width: number,
		readonly height: number
	) {
		super();
		this.pixels = new Uint8Array(width * height * 3);
		this.#state = { tx: 0, ty: 0, clip: { x0: 0, y0: 0, x1: width, y1: height }, fillStyle: '#000000' };
	}

	get fillStyle(): string {
		return this.#state.fillStyle;
	}
	set fillStyle(value: string | CanvasGradient | CanvasPattern) {
		this.#state.fillStyle = String(value);
	}

	save(): void {
		this.#stack.push({ ...this.#state, clip: { ...this.#state.clip } });
	}
	restore(): void {
		this.#state = this.#stack.pop() ?? this.#state;
	}
	translate(x: number, y: number): void {
		this.#state.tx += x;
		this.#state.ty += y;
	}
	rotate(angle: number): void {
		if (Math.abs(angle) > 1e-9) throw new Error('RasterContext cannot rotate');
	}
	beginPath(): void {
		this.#path = null;
	}
	rect(x: number, y: number, width: number, height: number): void {
		this.#path = { x: x + this.#state.tx, y: y + this.#state.ty, width, height };
	}
	clip(): void {
		if (!this.#path) return;
		const c = this.#state.clip;
		this.#state.clip = {
			x0: Math.max(c.x0, this.#path.x),
			y0: Math.max(c.y0, this.#path.y),
			x1: Math.min(c.x1, this.#path.x + this.#path.width),
			y1: Math.min(c.y1, this.#path.y + this.#path.height)
		};
	}
	#fill(x: number, y: number, width: number, height: number, color: string): void {
		const c = this.#state.clip;
		const x0 = Math.max(Math.round(x + this.#state.tx), Math.ceil(c.x0), 0);
		const y0 = Math.max(Math.round(y + this.#state.ty), Math.ceil(c.y0), 0);
		const x1 = Math.min(Math.round(x + this.#state.tx + width), Math.floor(c.x1), this.width);
		const y1 = Math.min(Math.round(y + this.#state.ty + height), Math.floor(c.y1), this.height);
		if (x1 <= x0 || y1 <= y0) return;
		const value = Number.parseInt(color.slice(1), 16);
		const row = new Uint8Array((x1 - x0) * 3);
		for (let px = 0; px < x1 - x0; px++) row.set([(value >> 16) & 255, (value >> 8) & 255, value & 255], px * 3);
		for (let py = y0; py < y1; py++) this.pixels.set(row, (py * this.width + x0) * 3);
	}
	fillRect(x: number, y: number, width: number, height: number): void {
		this.#fill(x, y, width, height, this.#state.fillStyle);
	}
	strokeRect(): void {}
	fillText(): void {}
	drawImage(image: CanvasImageSource, x: number, y: number, width: number, height: number): void {
		this.#fill(x, y, width, height, (image as unknown as { color: string }).color);
	}

	png(): Uint8Array {
		const rows: Buffer[] = [];
		for (let y = 0; y < this.height; y++) rows.push(Buffer.concat([Buffer.from([0]), Buffer.from(this.pixels.subarray(y * this.width * 3, (y + 1) * this.width * 3))]));
		const header = Buffer.alloc(13);
		header.writeUInt32BE(this.width, 0);
		header.writeUInt32BE(this.height, 4);
		header.set([8, 2, 0, 0, 0], 8);
		return new Uint8Array(Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]));
	}
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
	let c = n;
	for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	return c >>> 0;
});

function chunk(type: string, data: Buffer): Buffer {
	const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
	let crc = 0xffffffff;
	for (const byte of body) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
	const out = Buffer.alloc(8 + data.length + 4);
	out.writeUInt32BE(data.length, 0);
	body.copy(out, 4);
	out.writeUInt32BE((crc ^ 0xffffffff) >>> 0, 8 + data.length);
	return out;
}
