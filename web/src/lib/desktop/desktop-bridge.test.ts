// @vitest-environment jsdom
// The adapter against a fake page object: the commands and argument keys it sends,
// the waiting limits, preview bytes, and the browser fall-backs.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { confirmDialog, desktopBridge, defaultAuthConfig, setAuthJwtWithRetry } from './desktop-bridge';
import { blobPartOf, toLocalImportItem, toLocalScanResult } from './import-records';

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;
type TestWindow = Window & { __VELMORA__?: unknown; desktopApi?: unknown };

let calls: Array<{ name: string; args: Record<string, unknown> }>;

function installShell(answers: Record<string, unknown | ((args: Record<string, unknown>) => unknown)>, extra: object = {}) {
	calls = [];
	const invoke: Invoke = async (name, args) => {
		calls.push({ name, args });
		if (!(name in answers)) throw `Command ${name} not found`;
		const answer = answers[name];
		return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
	};
	(window as TestWindow).__VELMORA__ = { invoke, ...extra };
}

const never = () => new Promise(() => {});

afterEach(() => {
	vi.useRealTimers();
	delete (window as TestWindow).__VELMORA__;
	delete (window as TestWindow).desktopApi;
});

describe('commands', () => {
	it('sends each method as its command with the command argument keys', async () => {
		installShell({
			scale_for_upload: { ok: true },
			set_annotation_confirmed: { ok: true },
			resync_import_source: [],
			read_exif_batch: {},
			revoke_image_blob_url: { ok: true }
		});
		await desktopBridge.scaleForUpload('img-1', 2048);
		await desktopBridge.setAnnotationConfirmed('img-1', true);
		await desktopBridge.resyncImportSource('src-1');
		await desktopBridge.readExifBatch(['a', 'b']);
		expect(await desktopBridge.readExifBatch([])).toEqual({});
		desktopBridge.revokeImageBlobUrl('no-cached-url');
		await vi.waitFor(() => expect(calls).toHaveLength(5));
		expect(calls).toEqual([
			{ name: 'scale_for_upload', args: { input: { imageId: 'img-1', maxEdge: 2048 } } },
			{ name: 'set_annotation_confirmed', args: { imageId: 'img-1', confirmed: true } },
			{ name: 'resync_import_source', args: { sourceId: 'src-1' } },
			{ name: 'read_exif_batch', args: { imageIds: ['a', 'b'] } },
			{ name: 'revoke_image_blob_url', args: { imageId: 'no-cached-url' } }
		]);
	});

	it('passes native errors on with their text', async () => {
		installShell({ read_exif: () => Promise.reject('Failed to run ExifTool: gone') });
		await expect(desktopBridge.readExif('x')).rejects.toThrow('Failed to run ExifTool: gone');
	});

	it('falls back to the default sign-in configuration when the native side answers null', async () => {
		installShell({ get_desktop_auth_config: null });
		expect(await desktopBridge.getDesktopAuthConfig()).toEqual(defaultAuthConfig());
	});

	it('uses a page-defined desktopApi as it is, with the browser answers for what it lacks', async () => {
		const pickImages = vi.fn(async () => [{ id: 'i1', name: 'a.jpg', mimeType: 'image/jpeg' }]);
		(window as TestWindow).desktopApi = { pickImages };
		installShell({});
		expect((await desktopBridge.pickImportFiles()).map((item) => item.localId)).toEqual(['i1']);
		expect(await desktopBridge.forgetImportSource('s')).toEqual({ ok: false });
		expect(calls).toEqual([]);
	});

	it('reads the callback URLs of drained results when the queue command is missing', async () => {
		(window as TestWindow).desktopApi = { drainAuthResults: async () => [{ callbackUrl: 'nimbra://auth/callback?auth_code=a' }, {}] };
		expect(await desktopBridge.takeAuthCallbackUrls()).toEqual(['nimbra://auth/callback?auth_code=a']);
	});
});

describe('notices', () => {
	it('hands each well-formed "desktop-notice" to the handler and drops the rest', async () => {
		type Handler = (event: { event: string; payload: unknown }) => void;
		const handlers = new Map<string, Handler>();
		const listen = (event: string, handler: Handler) => {
			handlers.set(event, handler);
			return () => handlers.delete(event);
		};
		installShell({}, { listen });
		const seen: unknown[] = [];
		const stop = await desktopBridge.onNotice((notice) => seen.push(notice));
		const send = (payload: unknown) => handlers.get('desktop-notice')?.({ event: 'desktop-notice', payload });
		send({ kind: 'warning', text: 'The old file was kept as /data/export-state-unreadable-2025-06-01-143005.json.' });
		send({ kind: 'shout', text: 'An unknown kind is shown as a warning.' });
		send({ kind: 'warning', text: '   ' });
		send({ kind: 'warning' });
		send('text alone');
		send(null);
		expect(seen).toEqual([
			{ kind: 'warning', text: 'The old file was kept as /data/export-state-unreadable-2025-06-01-143005.json.' },
			{ kind: 'warning', text: 'An unknown kind is shown as a warning.' }
		]);
		stop();
		expect(handlers.has('desktop-notice')).toBe(false);
	});
});

describe('setAuthJwt', () => {
	const account = { id: 'a' };

	it('sends the token alone to a native side that wants a text', async () => {
		const invoke = vi.fn<Invoke>(async (_name, args) => {
			if (typeof args.input !== 'string') throw 'invalid args `input` for command `set_auth_jwt`: expected a string';
			return { ok: true };
		});
		expect(await setAuthJwtWithRetry(invoke, 'jwt', account)).toEqual({ ok: true });
		expect(invoke.mock.calls.map(([, args]) => args)).toEqual([{ input: { jwt: 'jwt', account } }, { input: 'jwt' }]);
	});

	it.each([
		'invalid args `input` for command `set_auth_jwt`: missing field',
		'expected a string',
		'Failed to write the keychain entry'
	])('passes on any other failure (%s) without a second call', async (failure) => {
		const invoke = vi.fn<Invoke>(async () => Promise.reject(failure));
		await expect(setAuthJwtWithRetry(invoke, 'jwt', account)).rejects.toBe(failure);
		expect(invoke).toHaveBeenCalledOnce();
	});

	it('is wired into the adapter built on the shell', async () => {
		installShell({ set_auth_jwt: (args: Record<string, unknown>) => (typeof args.input === 'string' ? { ok: true } : Promise.reject('invalid args `input`: expected a string')) });
		expect(await desktopBridge.setAuthJwt('jwt', account)).toEqual({ ok: true });
		expect(calls).toHaveLength(2);
	});
});

describe('waiting limits', () => {
	it.each([
		{ name: 'remembered folders', command: 'list_import_sources', call: () => desktopBridge.listImportSources(), ms: 5_000, message: 'Remembered folder lookup timed out' },
		{ name: 'one folder scan', command: 'resync_import_source', call: () => desktopBridge.resyncImportSource('s'), ms: 60_000, message: 'Folder scan timed out' },
		{ name: 'all folder scans', command: 'resync_all_import_sources', call: () => desktopBridge.resyncAllImportSources(), ms: 60_000, message: 'Folder scan timed out' }
	])('$name give up after $ms ms', async ({ command, call, ms, message }) => {
		vi.useFakeTimers();
		installShell({ [command]: never });
		let outcome: unknown = 'pending';
		call().then(
			(value) => (outcome = value),
			(error: Error) => (outcome = error.message)
		);
		await vi.advanceTimersByTimeAsync(ms - 1);
		expect(outcome).toBe('pending');
		await vi.advanceTimersByTimeAsync(1);
		expect(outcome).toBe(message);
		expect(vi.getTimerCount()).toBe(0);
	});

	it('drops a scan that completes after its limit', async () => {
		vi.useFakeTimers();
		let finish!: (value: unknown) => void;
		installShell({ resync_import_source: () => new Promise((resolve) => (finish = resolve)) });
		const scan = desktopBridge.resyncImportSource('s');
		const failed = expect(scan).rejects.toThrow('Folder scan timed out');
		await vi.advanceTimersByTimeAsync(61_000);
		finish({ sources: [], items: [{ id: 'late' }] });
		await failed;
	});

	it('clears the timer when the answer comes first', async () => {
		vi.useFakeTimers();
		installShell({ list_import_sources: [{ id: 's', name: 'Photos', kind: 'folder' }] });
		expect(await desktopBridge.listImportSources()).toEqual([{ id: 's', name: 'Photos', kind: 'folder', path: null, itemCount: 0 }]);
		expect(vi.getTimerCount()).toBe(0);
	});

	it('marks a preview failed after 30 s', async () => {
		vi.useFakeTimers();
		installShell({ read_blob_data: never });
		const item = toLocalImportItem({ id: 'i', name: 'a.jpg', mimeType: 'image/jpeg' });
		const hydrated = desktopBridge.hydrateImportItemPreview(item);
		await vi.advanceTimersByTimeAsync(30_000);
		expect(await hydrated).toMatchObject({ status: 'failed', error: 'Preview read timed out' });
	});
});

describe('previews', () => {
	it.each([
		{ name: 'Base64 text', blob: { data: 'AAEC/w==', encoding: 'base64' }, bytes: [0, 1, 2, 255] },
		{ name: 'a list of byte numbers', blob: { data: [0, 1, 2, 255] }, bytes: [0, 1, 2, 255] },
		{ name: 'binary data', blob: { data: new Uint8Array([9, 8]) }, bytes: [9, 8] },
		{ name: 'other text', blob: { data: 'hi' }, bytes: [104, 105] }
	])('decodes $name to bytes', async ({ blob, bytes }) => {
		const decoded = new Uint8Array(await new Blob([blobPartOf(blob)]).arrayBuffer());
		expect([...decoded]).toEqual(bytes);
	});

	it('keeps only a tile-sized copy of the native bytes, cached as an object URL, with the photo size', async () => {
		installShell({ read_blob_data: { data: 'AAEC', encoding: 'base64', mimeType: 'image/jpeg' }, revoke_all_image_blob_urls: { ok: true } });
		const created = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:preview-1');
		const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
		// jsdom decodes no images and has no canvas: a 6000 x 4000 photo and a recording canvas.
		const bitmap = { width: 6000, height: 4000, close: vi.fn() };
		const decoded: Blob[] = [];
		vi.stubGlobal('createImageBitmap', async (file: Blob) => (decoded.push(file), bitmap));
		const drawn: number[][] = [];
		vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
			drawImage: (_image: unknown, ...box: number[]) => drawn.push(box)
		} as unknown as CanvasRenderingContext2D);
		vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done, type) => done(new Blob(['small'], { type })));

		const item = toLocalImportItem({ id: 'i', name: 'a.jpg', mimeType: 'image/jpeg' });
		const hydrated = await desktopBridge.hydrateImportItemPreview(item);
		vi.unstubAllGlobals();
		vi.mocked(HTMLCanvasElement.prototype.getContext).mockRestore();
		vi.mocked(HTMLCanvasElement.prototype.toBlob).mockRestore();

		expect(hydrated).toMatchObject({ previewUrl: 'blob:preview-1', status: 'ready', width: 6000, height: 4000 });
		expect(decoded[0].type).toBe('image/jpeg');
		expect([...new Uint8Array(await decoded[0].arrayBuffer())]).toEqual([0, 1, 2]);
		expect(drawn).toEqual([[0, 0, 320, 213]]);
		expect(bitmap.close).toHaveBeenCalled();
		expect(created).toHaveBeenCalledTimes(1);
		const copy = created.mock.calls[0][0] as Blob;
		expect([copy.type, await copy.text()]).toEqual(['image/jpeg', 'small']);
		desktopBridge.revokeAllImageBlobUrls();
		expect(revoked).toHaveBeenCalledWith('blob:preview-1');
		created.mockRestore();
		revoked.mockRestore();
	});

	it('decodes a JPEG whose header gives its size once, straight to tile size, turned by its orientation', async () => {
		// SOI, an EXIF segment with orientation 6, a 6000 x 4000 frame: the photo shows 4000 x 6000.
		const exif = [0xff, 0xe1, 0, 34, 0x45, 0x78, 0x69, 0x66, 0, 0, 0x49, 0x49, 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0];
		const frame = [0xff, 0xc0, 0, 11, 8, 0x0f, 0xa0, 0x17, 0x70, 1, 1, 0x11, 0];
		const header = btoa(String.fromCharCode(0xff, 0xd8, ...exif, ...frame, 0xff, 0xd9));
		installShell({ read_blob_data: { data: header, encoding: 'base64', mimeType: 'image/jpeg' } });
		vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:preview-2');
		const requested: ImageBitmapOptions[] = [];
		vi.stubGlobal('createImageBitmap', async (_file: Blob, options: ImageBitmapOptions) => {
			requested.push(options);
			return { width: options.resizeWidth, height: options.resizeHeight, close: vi.fn() };
		});
		const drawn: number[][] = [];
		vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
			drawImage: (_image: unknown, ...box: number[]) => drawn.push(box)
		} as unknown as CanvasRenderingContext2D);
		vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done, type) => done(new Blob(['small'], { type })));

		const hydrated = await desktopBridge.hydrateImportItemPreview(toLocalImportItem({ id: 'j', name: 'b.jpg', mimeType: 'image/jpeg' }));
		vi.unstubAllGlobals();
		vi.mocked(HTMLCanvasElement.prototype.getContext).mockRestore();
		vi.mocked(HTMLCanvasElement.prototype.toBlob).mockRestore();
		vi.mocked(URL.createObjectURL).mockRestore();

		expect(requested).toEqual([{ imageOrientation: 'from-image', resizeWidth: 213, resizeHeight: 320, resizeQuality: 'high' }]);
		expect(drawn).toEqual([[0, 0, 213, 320]]);
		expect(hydrated).toMatchObject({ previewUrl: 'blob:preview-2', status: 'ready', width: 4000, height: 6000 });
	});

	// A smaller JPEG made natively (of a scan too large to send whole, or of a camera's photo,
	// larger than any tile needs) comes with the photo's own size, which the bytes no longer tell.
	it.each([
		{ name: 'the size its bytes tell', sent: {}, size: { width: 2048, height: 1280 } },
		{ name: 'the photo size the reply names', sent: { width: 8192, height: 5120 }, size: { width: 8192, height: 5120 } }
	])('decodes the bytes as the type the reply names, with $name', async ({ sent, size }) => {
		const frame = [0xff, 0xc0, 0, 11, 8, 0x05, 0x00, 0x08, 0x00, 1, 1, 0x11, 0];
		const header = btoa(String.fromCharCode(0xff, 0xd8, ...frame, 0xff, 0xd9));
		installShell({ read_blob_data: { data: header, encoding: 'base64', mimeType: 'image/jpeg', ...sent } });
		vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:preview-3');
		const decoded: Array<[string, ImageBitmapOptions]> = [];
		vi.stubGlobal('createImageBitmap', async (file: Blob, options: ImageBitmapOptions) => {
			decoded.push([file.type, options]);
			return { width: options.resizeWidth, height: options.resizeHeight, close: vi.fn() };
		});
		vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ drawImage: () => undefined } as unknown as CanvasRenderingContext2D);
		vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done, type) => done(new Blob(['small'], { type })));

		const hydrated = await desktopBridge.hydrateImportItemPreview(toLocalImportItem({ id: 't', name: 'scan.tif', mimeType: 'image/tiff' }));
		vi.unstubAllGlobals();
		vi.mocked(HTMLCanvasElement.prototype.getContext).mockRestore();
		vi.mocked(HTMLCanvasElement.prototype.toBlob).mockRestore();
		vi.mocked(URL.createObjectURL).mockRestore();

		expect(decoded).toEqual([['image/jpeg', { imageOrientation: 'from-image', resizeWidth: 320, resizeHeight: 200, resizeQuality: 'high' }]]);
		expect(hydrated).toMatchObject({ previewUrl: 'blob:preview-3', status: 'ready', ...size });
	});

	it('gives an image the page cannot decode no preview, and keeps none of its bytes', async () => {
		installShell({ read_blob_data: { data: 'AAEC', encoding: 'base64', mimeType: 'image/heic' } });
		const created = vi.spyOn(URL, 'createObjectURL');
		vi.stubGlobal('createImageBitmap', async () => {
			throw new DOMException('The source image could not be decoded.', 'InvalidStateError');
		});
		const item = toLocalImportItem({ id: 'i', name: 'a.heic', mimeType: 'image/heic' });
		const hydrated = await desktopBridge.hydrateImportItemPreview(item);
		vi.unstubAllGlobals();
		expect(hydrated).toMatchObject({ status: 'ready' });
		expect(hydrated.previewUrl).toBeUndefined();
		expect(created).not.toHaveBeenCalled();
		created.mockRestore();
	});

	it('leaves a PDF unchanged', async () => {
		installShell({ read_blob_data: { data: '' } });
		const item = toLocalImportItem({ id: 'i', name: 'a.pdf', mimeType: 'application/pdf' });
		expect(await desktopBridge.hydrateImportItemPreview(item)).toBe(item);
		expect(calls).toEqual([]);
	});
});

describe('records', () => {
	it('maps a native descriptor with local defaults', () => {
		expect(toLocalImportItem({ id: 'i', name: 'a.NEF', type: 'image/x-nikon', pairedExtensions: ['JPG'], exif: { Make: 'N' }, width: 6000 })).toEqual({
			localId: 'i',
			sourceId: 'desktop',
			filename: 'a.NEF',
			mimeType: 'image/x-nikon',
			size: 0,
			status: 'selected',
			width: 6000,
			pairedExtensions: ['JPG'],
			meta: { width: 6000, height: 0, exifData: { Make: 'N' } },
			isLocal: true,
			caption: '',
			tags: [],
			annotationStatus: 'unconfirmed',
			isDirty: false
		});
	});

	it('takes a plain list as items without sources', () => {
		expect(toLocalScanResult([{ id: 'i' }])).toMatchObject({ sources: [], items: [{ localId: 'i' }] });
		expect(toLocalScanResult({})).toEqual({ sources: [], items: [] });
	});
});

describe('outside the desktop', () => {
	it.each([
		{ name: 'export', call: () => desktopBridge.exportImages({}), message: 'Exporting to a local drive needs the desktop app.' },
		{ name: 'scaling', call: () => desktopBridge.scaleForUpload('i', 1), message: 'Scaling for upload needs the desktop app.' },
		{ name: 'export destination', call: () => desktopBridge.pickExportDestination(), message: 'Selecting an export destination needs the desktop app.' },
		{ name: 'blob reading', call: () => desktopBridge.readBlobData('i7'), message: 'No desktop blob reader is available for i7' }
	])('refuses $name', async ({ call, message }) => {
		await expect(call()).rejects.toThrow(message);
	});

	it('answers neutrally where it can', async () => {
		expect(await desktopBridge.listImportSources()).toEqual([]);
		expect(await desktopBridge.getAuthSession()).toEqual({ jwt: null });
		expect(await desktopBridge.takeAuthCallbackUrls()).toEqual([]);
		expect(await desktopBridge.checkPathOnline('/x')).toEqual({ online: false });
		expect(await desktopBridge.setAuthJwt('j', {})).toEqual({ ok: true });
	});

	it('opens the browser sign-in page with the redirect address', async () => {
		const open = vi.spyOn(window, 'open').mockReturnValue(null);
		const config = await desktopBridge.openAuthSignIn();
		expect(config).toEqual(defaultAuthConfig());
		expect(open.mock.calls[0][0]).toBe(`${config.authUrl}/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback`);
		open.mockRestore();
	});

	it('confirms through the browser without the shell and through the shell with it', async () => {
		const browserConfirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
		expect(await confirmDialog('Forget this folder?')).toBe(true);
		const message = vi.fn(async () => false);
		installShell({}, { message });
		expect(await confirmDialog('Forget this folder?', 'Forget')).toBe(false);
		expect(message).toHaveBeenCalledWith('Forget this folder?', { title: 'Forget', kind: 'warning', buttons: 'okCancel' });
		expect(browserConfirm).toHaveBeenCalledOnce();
		browserConfirm.mockRestore();
	});
});
