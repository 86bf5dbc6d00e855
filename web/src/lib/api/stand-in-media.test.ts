// The stand-in keeps an uploaded photograph's bytes and makes every rendition the
// interface asks for from them: the media has the picture's own size, its widths reach
// the original's, and each rendition is that picture at that width and format. A
// restarted stand-in that keeps its state still serves them.

import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { StandInControl } from '../../../stand-in/control-client';
import { startStandIn, type StandIn } from '../../../stand-in/server';
import { fixtureIds } from '../../../stand-in/state';

let folder: string;
const running: StandIn[] = [];

beforeAll(async () => {
	folder = await mkdtemp(join(tmpdir(), 'stand-in-media-'));
});

afterAll(async () => {
	await Promise.all(running.splice(0).map((standIn) => standIn.close()));
	await rm(folder, { recursive: true, force: true });
});

async function start(stateFolder?: string): Promise<{ standIn: StandIn; headers: Record<string, string> }> {
	const standIn = await startStandIn({ apiPort: 0, authPort: 0, storagePort: 0, stateFolder });
	running.push(standIn);
	const token = await new StandInControl(standIn.apiOrigin).token(fixtureIds.ada);
	return { standIn, headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' } };
}

async function call<T>(standIn: StandIn, headers: Record<string, string>, method: string, path: string, body?: unknown): Promise<T> {
	const reply = await fetch(`${standIn.apiOrigin}/api${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
	expect(reply.ok, `${method} ${path}: ${reply.status}`).toBe(true);
	return ((await reply.json()) as { data: T }).data;
}

/** Uploads the file to a board as the interface does; answers the finished media. */
async function upload(standIn: StandIn, headers: Record<string, string>, file: string, mimeType: string): Promise<Record<string, any>> {
	const bytes = await readFile(file);
	const target = await call<{ uploadId: string; url: string }>(standIn, headers, 'POST', '/upload/url', {
		objectId: 'board-ada-trip',
		objectType: 'board',
		filename: 'harbour.jpg',
		mimeType,
		size: bytes.length
	});
	expect((await fetch(target.url, { method: 'PUT', headers: { 'Content-Type': mimeType }, body: bytes })).ok).toBe(true);
	await call(standIn, headers, 'POST', '/upload/process', { uploadId: target.uploadId });
	for (let attempt = 0; attempt < 200; attempt += 1) {
		const record = await call<{ status: string; mediaId: string | null }>(standIn, headers, 'GET', `/upload/${target.uploadId}`);
		if (record.status === 'complete' && record.mediaId) return call(standIn, headers, 'GET', `/media/${record.mediaId}`);
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	throw new Error('the upload did not complete');
}

/** Width, height and loader of a picture, as libvips reads it. */
function pictureOf(file: string): { width: number; height: number; loader: string } {
	const [width, height, loader] = ['width', 'height', 'vips-loader'].map((field) => execFileSync('vipsheader', ['-f', field, file], { encoding: 'utf8' }).trim());
	return { width: Number(width), height: Number(height), loader };
}

describe('stand-in media from uploaded bytes', () => {
	it('makes every rendition from the original, up to its own width, also after a restart', async () => {
		// A portrait camera file stored sideways: 4000 × 3000 pixels with orientation 6.
		const original = join(folder, 'original.jpg');
		execFileSync('vips', ['gaussnoise', join(folder, 'noise.v'), '4000', '3000']);
		execFileSync('vips', ['cast', join(folder, 'noise.v'), join(folder, 'grey.v'), 'uchar']);
		execFileSync('vips', ['copy', join(folder, 'grey.v'), join(folder, 'sideways.v'), '--interpretation', 'b-w']);
		execFileSync('vips', ['jpegsave', join(folder, 'sideways.v'), original]);
		execFileSync('exiftool', ['-q', '-overwrite_original', '-Orientation#=6', '-Make=Harbour Optics', '-Model=HO-7', '-ISO=400', original]);
		const state = join(folder, 'state');
		const first = await start(state);
		const media = await upload(first.standIn, first.headers, original, 'image/jpeg');
		expect([media.width, media.height]).toEqual([3000, 4000]);
		expect(media.meta.exifData).toMatchObject({ Make: 'Harbour Optics', Model: 'HO-7', ISO: 400 });
		expect(media.formats.jpeg.widths).toEqual([320, 640, 960, 1280, 1920, 2560, 3000]);
		expect(Object.keys(media.formats).sort()).toEqual(['jpeg', 'webp']);

		await first.standIn.close();
		const second = await start(state);
		const kept = await call<Record<string, any>>(second.standIn, second.headers, 'GET', `/media/${media.id}`);
		expect(kept.formats.jpeg.widths).toEqual(media.formats.jpeg.widths);
		for (const [width, format, loader] of [
			[3000, 'jpeg', 'jpegload'],
			[640, 'webp', 'webpload']
		] as const) {
			const reply = await fetch(`${second.standIn.apiOrigin}/api/media/${media.id}/rendition/${width}.${format}`);
			expect(reply.headers.get('content-type')).toBe(`image/${format}`);
			const file = join(folder, `rendition-${width}.${format}`);
			await writeFile(file, Buffer.from(await reply.arrayBuffer()));
			expect(pictureOf(file)).toEqual({ width, height: Math.round((width * 4) / 3), loader });
		}
	}, 60_000);

	it('gives bytes that are no picture a drawn stand-in, as before', async () => {
		const { standIn, headers } = await start();
		const notAPicture = join(folder, 'token.jpg');
		await writeFile(notAPicture, 'not a picture');
		const media = await upload(standIn, headers, notAPicture, 'image/jpeg');
		expect([media.width, media.height]).toEqual([1600, 1067]);
		expect(Object.keys(media.formats).sort()).toEqual(['avif', 'jpeg', 'webp']);
	}, 30_000);
});
