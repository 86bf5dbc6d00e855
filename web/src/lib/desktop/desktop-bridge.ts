// The interface's one door to the native commands. This is the only module that
// touches the window shell's page object (`window.__VELMORA__`); every other module
// calls `desktopBridge`. It names each command with its argument keys, maps the native
// library records into the interface's, keeps the object URLs of previews, gives up
// on three slow reads after fixed times (their late answers are dropped), and, in an
// ordinary browser, falls back to browser behaviour or neutral answers so the
// interface still loads. Page thread only; several calls may be in flight.

import { buildOrigins } from '$lib/api/app-config.svelte';
import { pickBrowserFiles } from './browser-files';
import {
	blobPartOf,
	toLocalImportItem,
	toLocalImportSource,
	toLocalScanResult,
	type BlobData,
	type LocalImportItem,
	type LocalImportSource,
	type LocalScanResult
} from './import-records';
import { jpegDisplaySize, type ImageSize } from './jpeg-size';
import { makeTilePreviewCopy, tilePreviewPixels } from './preview-copy';
import type { ExifData, ExportStateDto, ScaledUpload } from '$lib/library/types';

export interface DesktopAuthConfig {
	authUrl: string;
	signInUrl: string;
	protocol: string;
	redirectUrl: string;
	brandName: string;
}

export interface StoredSession {
	jwt: string | null;
	account?: unknown;
}

export type CommandOk = { ok: boolean };

type Method = (...args: never[]) => Promise<unknown> | unknown;

/** One method per native command; a custom `desktopApi` may have any subset. */
export type DesktopCommandAdapter = Partial<Record<string, Method>>;

/** The window shell's page object. */
interface ShellPageApi {
	invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
	listen?(event: string, handler: (event: { event: string; payload: unknown }) => void): Promise<() => void> | (() => void);
	message?(text: string, options?: { title?: string; kind?: string; buttons?: unknown }): Promise<boolean>;
	answerQuit?(question: number, unsavedWork: string[]): Promise<unknown>;
	keysReceived?(): number;
	keysHanded?(): Promise<unknown>;
}

type DesktopWindow = Window & { desktopApi?: DesktopCommandAdapter; __VELMORA__?: ShellPageApi };

export const waitingLimits = {
	rememberedFolders: { ms: 5_000, message: 'Remembered folder lookup timed out' },
	folderScan: { ms: 60_000, message: 'Folder scan timed out' },
	previewRead: { ms: 30_000, message: 'Preview read timed out' }
} as const;

export const browserFailures = {
	exportDestination: 'Selecting an export destination needs the desktop app.',
	exportImages: 'Exporting to a local drive needs the desktop app.',
	scaleForUpload: 'Scaling for upload needs the desktop app.'
} as const;

/** The configuration used when no native side answers. */
export function defaultAuthConfig(): DesktopAuthConfig {
	const authUrl = buildOrigins.auth.replace(/\/+$/, '');
	return {
		authUrl,
		signInUrl: `${authUrl}/sign-in`,
		protocol: 'nimbra:',
		redirectUrl: 'nimbra://auth/callback',
		brandName: 'Nimbra'
	};
}

function desktopWindow(): DesktopWindow | undefined {
	return typeof window === 'undefined' ? undefined : (window as DesktopWindow);
}

function shellPageApi(): ShellPageApi | undefined {
	const api = desktopWindow()?.__VELMORA__;
	return api && typeof api.invoke === 'function' ? api : undefined;
}

/** The shell rejects with the error text as a plain string; callers read `.message`. */
function asError(failure: unknown): Error {
	if (failure instanceof Error) return failure;
	return new Error(typeof failure === 'string' ? failure : String(failure));
}

// Method name → command and how the method's arguments become the command's.
const commandTable: Record<string, [command: string, args?: (...values: never[]) => Record<string, unknown>]> = {
	getAuthConfig: ['get_auth_config'],
	getDesktopAuthConfig: ['get_desktop_auth_config'],
	authorize: ['authorize'],
	openAuthSignIn: ['open_auth_sign_in'],
	drainAuthResults: ['drain_auth_results'],
	takeAuthCallbackUrls: ['take_auth_callback_urls'],
	takePaymentReturns: ['take_payment_returns'],
	getAuthSession: ['get_auth_session'],
	getAuthJwt: ['get_auth_jwt'],
	clearAuthJwt: ['clear_auth_jwt'],
	pickImportFiles: ['pick_import_files'],
	pickImportFolders: ['pick_import_folders', (input: unknown) => ({ input })],
	listImportSources: ['list_import_sources'],
	resyncImportSource: ['resync_import_source', (sourceId: string) => ({ sourceId })],
	resyncAllImportSources: ['resync_all_import_sources'],
	forgetImportSource: ['forget_import_source', (sourceId: string) => ({ sourceId })],
	clearImportSession: ['clear_import_session'],
	readBlobData: ['read_blob_data', (imageId: string) => ({ imageId })],
	readExif: ['read_exif', (imageId: string) => ({ imageId })],
	readExifBatch: ['read_exif_batch', (imageIds: string[]) => ({ imageIds })],
	writeExif: ['write_exif', (input: unknown) => ({ input })],
	checkPathOnline: ['check_path_online', (path: string) => ({ path })],
	pickExportDestination: ['pick_export_destination'],
	getExportState: ['get_export_state', (imageIds: string[]) => ({ imageIds })],
	getAnnotationState: ['get_annotation_state', (imageIds: string[]) => ({ imageIds })],
	setAnnotationConfirmed: ['set_annotation_confirmed', (imageId: string, confirmed: boolean) => ({ imageId, confirmed })],
	exportImages: ['export_images', (input: unknown) => ({ input })],
	scaleForUpload: ['scale_for_upload', (imageId: string, maxEdge: number | null) => ({ input: { imageId, maxEdge } })],
	recordPlatformExport: ['record_platform_export', (imageId: string, record: unknown) => ({ imageId, record })],
	revokeImageBlobUrl: ['revoke_image_blob_url', (imageId: string) => ({ imageId })],
	revokeAllImageBlobUrls: ['revoke_all_image_blob_urls']
};

/**
 * `set_auth_jwt` with the token and the account; a native side that takes the token
 * alone refuses the record with a type error, and then gets the token alone.
 */
export async function setAuthJwtWithRetry(
	invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>,
	jwt: string,
	account: unknown
): Promise<unknown> {
	try {
		return await invoke('set_auth_jwt', { input: { jwt, account } });
	} catch (failure) {
		const message = asError(failure).message;
		if (message.includes('invalid args `input`') && message.includes('expected a string')) {
			return invoke('set_auth_jwt', { input: jwt });
		}
		throw failure;
	}
}

function adapterOverShell(api: ShellPageApi): DesktopCommandAdapter {
	const invoke = async (name: string, args: Record<string, unknown> = {}) => {
		try {
			return await api.invoke(name, args);
		} catch (failure) {
			throw asError(failure);
		}
	};
	const adapter: DesktopCommandAdapter = {};
	for (const [method, [command, toArgs]] of Object.entries(commandTable)) {
		adapter[method] = ((...values: never[]) => invoke(command, toArgs ? toArgs(...values) : {})) as Method;
	}
	adapter.setAuthJwt = ((jwt: string, account: unknown) => setAuthJwtWithRetry(invoke, jwt, account)) as Method;
	return adapter;
}

/**
 * The command adapter, looked up afresh on every call: the page's own `desktopApi`
 * when it defines one, else one built on the shell's invoke, else none.
 */
export function desktopCommandAdapter(): DesktopCommandAdapter | null {
	const win = desktopWindow();
	if (!win) return null;
	if (win.desktopApi && typeof win.desktopApi === 'object') return win.desktopApi;
	const api = shellPageApi();
	return api ? adapterOverShell(api) : null;
}

/** The adapter's method of that name, bound, or undefined. */
function method(name: string): ((...args: unknown[]) => Promise<unknown>) | undefined {
	const adapter = desktopCommandAdapter();
	const found = adapter?.[name];
	if (typeof found !== 'function') return undefined;
	return async (...args: unknown[]) => (found as (...values: unknown[]) => unknown).apply(adapter, args);
}

/**
 * Races a call against a timer: past `ms` the result is a failure with `message`.
 * The native work is not stopped; its late answer is dropped.
 */
export function withWaitingLimit<T>(call: Promise<T>, limit: { ms: number; message: string }): Promise<T> {
	let timer: ReturnType<typeof setTimeout> | undefined;
	const expired = new Promise<never>((_, reject) => {
		timer = setTimeout(() => reject(new Error(limit.message)), limit.ms);
	});
	return Promise.race([call, expired]).finally(() => clearTimeout(timer));
}

const objectUrls = new Map<string, string>();

/** The photo's own size a reply names beside a smaller copy of it: two whole numbers above 0, or null. */
function namedPhotoSize(blob: BlobData): ImageSize | null {
	const side = (value: unknown) => (typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : null);
	const width = side(blob.width);
	const height = side(blob.height);
	return width !== null && height !== null ? { width, height } : null;
}

function cacheObjectUrl(localId: string, url: string): void {
	// A later read for the same id replaces the entry; the older URL stays valid until the page ends.
	objectUrls.set(localId, url);
}

function releaseObjectUrl(localId: string): void {
	const url = objectUrls.get(localId);
	if (url === undefined) return;
	objectUrls.delete(localId);
	URL.revokeObjectURL(url);
}

function isAuthConfig(value: unknown): value is DesktopAuthConfig {
	return typeof value === 'object' && value !== null && typeof (value as DesktopAuthConfig).authUrl === 'string';
}

function browserSignInUrl(config: DesktopAuthConfig): string {
	const url = new URL('/sign-in', `${config.authUrl}/`);
	url.searchParams.set('redirect_url', config.redirectUrl);
	return url.toString();
}

async function mappedScan(call: Promise<unknown>): Promise<LocalScanResult> {
	return toLocalScanResult(await call);
}

const emptyScan = (): LocalScanResult => ({ sources: [], items: [] });

export const desktopBridge = {
	isDesktop: true,

	async getDesktopAuthConfig(): Promise<DesktopAuthConfig> {
		const read = method('getDesktopAuthConfig') ?? method('getAuthConfig');
		const config = read ? await read() : undefined;
		return isAuthConfig(config) ? config : defaultAuthConfig();
	},

	async openAuthSignIn(): Promise<DesktopAuthConfig> {
		const open = method('openAuthSignIn') ?? method('authorize');
		if (open) {
			const config = await open();
			return isAuthConfig(config) ? config : defaultAuthConfig();
		}
		const config = defaultAuthConfig();
		window.open(browserSignInUrl(config), '_blank', 'noopener');
		return config;
	},

	/** Deep links back from a checkout in the system browser, oldest first; none outside the app. */
	async takePaymentReturns(): Promise<string[]> {
		const take = method('takePaymentReturns');
		if (!take) return [];
		const urls = await take();
		return Array.isArray(urls) ? urls.filter((url): url is string => typeof url === 'string') : [];
	},

	async takeAuthCallbackUrls(): Promise<string[]> {
		const take = method('takeAuthCallbackUrls');
		if (take) {
			const urls = await take();
			return Array.isArray(urls) ? urls.filter((url): url is string => typeof url === 'string') : [];
		}
		const drain = method('drainAuthResults');
		if (!drain) return [];
		const results = await drain();
		if (!Array.isArray(results)) return [];
		return results
			.map((result) => (result as { callbackUrl?: unknown } | null)?.callbackUrl)
			.filter((url): url is string => typeof url === 'string');
	},

	async setAuthJwt(jwt: string, account: unknown): Promise<unknown> {
		const set = method('setAuthJwt');
		return set ? set(jwt, account) : { ok: true };
	},

	async getAuthSession(): Promise<StoredSession> {
		const read = method('getAuthSession');
		if (read) return ((await read()) as StoredSession | null) ?? { jwt: null };
		const readJwt = method('getAuthJwt');
		return { jwt: readJwt ? (((await readJwt()) as string | null) ?? null) : null };
	},

	async getAuthJwt(): Promise<string | null> {
		const read = method('getAuthJwt');
		return read ? (((await read()) as string | null) ?? null) : null;
	},

	async clearAuthJwt(): Promise<unknown> {
		const clear = method('clearAuthJwt');
		return clear ? clear() : { ok: true };
	},

	async pickImportFiles(): Promise<LocalImportItem[]> {
		const pick = method('pickImportFiles') ?? method('pickImages') ?? method('getImages');
		if (pick) {
			const picked = await pick();
			return Array.isArray(picked) ? picked.map(toLocalImportItem) : toLocalScanResult(picked).items;
		}
		return (await pickBrowserFiles(cacheObjectUrl)).items;
	},

	async pickImportFolders(input?: unknown): Promise<LocalScanResult> {
		const pick = method('pickImportFolders');
		return pick ? mappedScan(pick(input)) : pickBrowserFiles(cacheObjectUrl);
	},

	async listImportSources(): Promise<LocalImportSource[]> {
		const list = method('listImportSources');
		if (!list) return [];
		const sources = await withWaitingLimit(list(), waitingLimits.rememberedFolders);
		return Array.isArray(sources) ? sources.map(toLocalImportSource) : [];
	},

	async resyncImportSource(sourceId: string): Promise<LocalScanResult> {
		const resync = method('resyncImportSource');
		return resync ? mappedScan(withWaitingLimit(resync(sourceId), waitingLimits.folderScan)) : emptyScan();
	},

	async resyncAllImportSources(): Promise<LocalScanResult> {
		const resync = method('resyncAllImportSources');
		return resync ? mappedScan(withWaitingLimit(resync(), waitingLimits.folderScan)) : emptyScan();
	},

	async forgetImportSource(sourceId: string): Promise<CommandOk> {
		const forget = method('forgetImportSource');
		return forget ? ((await forget(sourceId)) as CommandOk) : { ok: false };
	},

	async clearImportSession(): Promise<CommandOk> {
		const clear = method('clearImportSession');
		return clear ? ((await clear()) as CommandOk) : { ok: true };
	},

	/**
	 * The item with a preview: its bytes read natively (at most 30 s) and decoded once into
	 * the small copy a tile shows, kept as a cached object URL, with the image's natural
	 * size; the whole file is not kept. An image the page cannot decode is "ready" without
	 * a preview. Never fails: a failed read gives the item with status "failed" and the reason.
	 */
	async hydrateImportItemPreview(item: LocalImportItem): Promise<LocalImportItem> {
		const read = method('readBlobData');
		if (item.previewUrl || !item.mimeType.startsWith('image/') || !read) return item;
		try {
			const blob = (await withWaitingLimit(read(item.localId), waitingLimits.previewRead)) as BlobData;
			const bytes = blobPartOf(blob);
			// The bytes' own type: a DNG's embedded preview, and the smaller JPEG the native side
			// makes of a photo too large to send whole, are JPEGs whatever the file is.
			const type = typeof blob.mimeType === 'string' && blob.mimeType.startsWith('image/') ? blob.mimeType : item.mimeType;
			const size = namedPhotoSize(blob) ?? (bytes instanceof Uint8Array && type === 'image/jpeg' ? jpegDisplaySize(bytes) : null);
			const small = await makeTilePreviewCopy(new Blob([bytes], { type }), tilePreviewPixels(), size);
			if (!small) return { ...item, status: 'ready' };
			const url = URL.createObjectURL(small.copy);
			cacheObjectUrl(item.localId, url);
			return { ...item, width: small.width, height: small.height, previewUrl: url, status: 'ready' };
		} catch (failure) {
			const message = failure instanceof Error ? failure.message : '';
			return { ...item, status: 'failed', error: message || 'Preview failed' };
		}
	},

	async readBlobData(imageId: string): Promise<BlobData> {
		const read = method('readBlobData');
		if (!read) throw new Error(`No desktop blob reader is available for ${imageId}`);
		return (await read(imageId)) as BlobData;
	},

	async readExif(imageId: string): Promise<ExifData> {
		const read = method('readExif');
		return read ? ((await read(imageId)) as ExifData) : {};
	},

	async readExifBatch(imageIds: string[]): Promise<Record<string, ExifData>> {
		const read = method('readExifBatch');
		if (!read || imageIds.length === 0) return {};
		return (await read(imageIds)) as Record<string, ExifData>;
	},

	async writeExif(input: unknown): Promise<unknown> {
		const write = method('writeExif');
		return write ? write(input) : { ok: false };
	},

	/** Releases the cached preview URL, then tells the native side (without waiting). */
	revokeImageBlobUrl(imageId: string): void {
		releaseObjectUrl(imageId);
		method('revokeImageBlobUrl')?.(imageId).catch((failure) => console.warn('Could not release a preview', failure));
	},

	revokeAllImageBlobUrls(): void {
		for (const localId of [...objectUrls.keys()]) releaseObjectUrl(localId);
		method('revokeAllImageBlobUrls')?.().catch((failure) => console.warn('Could not release the previews', failure));
	},

	/** `reason` says why a path is not online: no folder there ("missing"), or its volume is not mounted or reachable ("offline"). */
	async checkPathOnline(path: string): Promise<{ online: boolean; reason?: string }> {
		const check = method('checkPathOnline');
		return check ? ((await check(path)) as { online: boolean; reason?: string }) : { online: false };
	},

	async pickExportDestination(): Promise<string | null> {
		const pick = method('pickExportDestination');
		if (!pick) throw new Error(browserFailures.exportDestination);
		return ((await pick()) as string | null) ?? null;
	},

	async getExportState(imageIds: string[]): Promise<ExportStateDto> {
		const read = method('getExportState');
		return read ? ((await read(imageIds)) as ExportStateDto) : { recordsById: {} };
	},

	async getAnnotationState(imageIds: string[]): Promise<{ confirmedIds: string[] }> {
		const read = method('getAnnotationState');
		return read ? ((await read(imageIds)) as { confirmedIds: string[] }) : { confirmedIds: [] };
	},

	async setAnnotationConfirmed(imageId: string, confirmed: boolean): Promise<CommandOk> {
		const set = method('setAnnotationConfirmed');
		return set ? ((await set(imageId, confirmed)) as CommandOk) : { ok: false };
	},

	async exportImages(input: unknown): Promise<unknown> {
		const run = method('exportImages');
		if (!run) throw new Error(browserFailures.exportImages);
		return run(input);
	},

	async scaleForUpload(imageId: string, maxEdge?: number | null): Promise<ScaledUpload> {
		const scale = method('scaleForUpload');
		if (!scale) throw new Error(browserFailures.scaleForUpload);
		return (await scale(imageId, maxEdge ?? null)) as ScaledUpload;
	},

	async recordPlatformExport(imageId: string, record: unknown): Promise<unknown> {
		const save = method('recordPlatformExport');
		return save ? save(imageId, record) : { ok: false };
	},

	/**
	 * Calls the handler with every "desktop-notice": something the native side must tell the
	 * user outside any command's answer (an unreadable state file set aside, and where it is).
	 * Payloads of another shape are dropped. Resolves to the stop function.
	 */
	async onNotice(handler: (notice: DesktopNotice) => void): Promise<() => void> {
		return listenToShell('desktop-notice', (payload) => {
			const notice = readNotice(payload);
			if (notice) handler(notice);
		});
	},

	/** Calls the handler with every "export-progress" payload; resolves to the stop function. */
	async onExportProgress(handler: (payload: unknown) => void): Promise<() => void> {
		return listenToShell('export-progress', handler);
	},

	/** Calls the handler with every "edit-command" payload (the Edit menu's Undo and Redo); resolves to the stop function. */
	async onEditCommand(handler: (payload: unknown) => void): Promise<() => void> {
		return listenToShell('edit-command', handler);
	},

	/**
	 * Calls the handler with the number of every "quit-requested" question, and the count of
	 * key presses the page has received once the keys the window handed it before are in (0
	 * when it does not say): the user quits, and the shell waits briefly for `answerQuit`.
	 * Other payloads are dropped. Resolves to the stop function.
	 */
	async onQuitRequest(handler: (question: number, keysHanded: number) => void): Promise<() => void> {
		return listenToShell('quit-requested', (payload) => {
			const { question, keys } = (payload ?? {}) as { question?: unknown; keys?: unknown };
			const count = (value: unknown) => typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
			if (count(question)) handler(question as number, count(keys) ? (keys as number) : 0);
		});
	},

	/** The key presses this document has received, as the window's page object counts them; null outside the app. */
	keysReceived(): number | null {
		const received = shellPageApi()?.keysReceived;
		if (typeof received !== 'function') return null;
		const keys = received();
		return typeof keys === 'number' && Number.isFinite(keys) ? keys : null;
	},

	/**
	 * The count `keysReceived` reaches once the keys the window has handed this document so far
	 * are in; null outside the app, or when the window does not say.
	 */
	async keysHanded(): Promise<number | null> {
		const handed = shellPageApi()?.keysHanded;
		if (typeof handed !== 'function') return null;
		const keys = await handed();
		return typeof keys === 'number' && Number.isSafeInteger(keys) && keys >= 0 ? keys : null;
	},

	/** Tells the shell what quitting would lose (nothing: it quits); outside the app, nothing to tell. */
	async answerQuit(question: number, unsavedWork: string[]): Promise<void> {
		const answer = shellPageApi()?.answerQuit;
		if (typeof answer === 'function') await answer(question, unsavedWork);
	}
};

export type DesktopBridge = typeof desktopBridge;

export interface DesktopNotice {
	kind: 'info' | 'warning' | 'error';
	text: string;
}

function readNotice(payload: unknown): DesktopNotice | null {
	if (typeof payload !== 'object' || payload === null) return null;
	const { kind, text } = payload as Record<string, unknown>;
	if (typeof text !== 'string' || text.trim() === '') return null;
	return { kind: kind === 'info' || kind === 'error' ? kind : 'warning', text };
}

async function listenToShell(event: string, handler: (payload: unknown) => void): Promise<() => void> {
	const listen = shellPageApi()?.listen;
	if (!listen) return () => {};
	const stop = await listen(event, (message) => handler(message.payload));
	return typeof stop === 'function' ? stop : () => {};
}

/**
 * The shell's confirmation dialog when there is one (its buttons named by `buttons`, else
 * OK and Cancel), else the browser's; true when the user chose OK.
 */
export async function confirmDialog(message: string, title?: string, buttons?: { ok: string; cancel: string }): Promise<boolean> {
	const api = desktopWindow()?.__VELMORA__;
	if (api && typeof api.message === 'function') {
		return api.message(message, { ...(title ? { title } : {}), kind: 'warning', buttons: buttons ?? 'okCancel' });
	}
	return typeof confirm === 'function' ? confirm(message) : false;
}
