// Which files may be uploaded and how their sizes read: the type filter shared by the
// file buttons, the drop areas and the drop handler, the counting helpers, and the
// file-size text. Pure; any thread.

export const photoMimeTypes = ['image/jpeg', 'image/png', 'image/heic'] as const;
export const videoMimeTypes = ['video/mp4', 'video/quicktime', 'video/x-m4v'] as const;

/** A file, or a drag item, as far as the filter looks at it. */
export interface TypedFile {
	type: string;
}

export type AcceptRule = string | ReadonlyArray<string | RegExp> | ((file: TypedFile) => boolean);

export interface UploadFilterOptions {
	allowPhoto?: boolean;
	allowVideo?: boolean;
	allowAudio?: boolean;
	/** Exact types separated by commas, a list of patterns ("image/*", a RegExp), or a predicate. */
	accept?: AcceptRule;
}

export const isPhotoType = (type: string) => (photoMimeTypes as readonly string[]).includes(type);
export const isVideoType = (type: string) => (videoMimeTypes as readonly string[]).includes(type);
export const isAudioType = (type: string) => type.includes('audio');

function matchesPattern(type: string, pattern: string | RegExp): boolean {
	if (pattern instanceof RegExp) return pattern.test(type);
	const wanted = pattern.trim().toLowerCase();
	if (wanted.endsWith('/*')) return type.toLowerCase().startsWith(wanted.slice(0, -1));
	return wanted !== '' && type.toLowerCase() === wanted;
}

function matchesAccept(file: TypedFile, accept: AcceptRule | undefined): boolean {
	if (accept === undefined || accept === '') return false;
	if (typeof accept === 'function') return accept(file);
	if (typeof accept === 'string') {
		return accept
			.split(',')
			.map((entry) => entry.trim())
			.some((entry) => entry !== '' && entry.toLowerCase() === file.type.toLowerCase());
	}
	return accept.some((pattern) => matchesPattern(file.type, pattern));
}

/** Whether an enabled kind (photos, videos, audio; all on by default) or `accept` takes the file. */
export function isUploadableFile(file: TypedFile, options: UploadFilterOptions = {}): boolean {
	const { allowPhoto = true, allowVideo = true, allowAudio = true, accept } = options;
	const type = file.type ?? '';
	if (allowPhoto && isPhotoType(type)) return true;
	if (allowVideo && isVideoType(type)) return true;
	if (allowAudio && isAudioType(type)) return true;
	return matchesAccept(file, accept);
}

export const countQuickTimeVideos = (files: readonly TypedFile[]) => files.filter((file) => file.type === 'video/quicktime').length;
export const countPhotos = (files: readonly TypedFile[]) => files.filter((file) => file.type === 'image/jpeg' || file.type === 'image/png').length;
export const countAudioFiles = (files: readonly TypedFile[]) => files.filter((file) => isAudioType(file.type)).length;

/** The file input's `accept` list: the photo types, plus the video types when videos are allowed. */
export function uploadAcceptList(allowVideo: boolean): string {
	return [...photoMimeTypes, ...(allowVideo ? videoMimeTypes : [])].join(',');
}

const sizeUnits = ['Bytes', 'KiB', 'MB', 'GB', 'TB'];

/**
 * "0 Byte" for 0 (and for sizes that are negative or not finite); otherwise the size in
 * the largest unit up to TB, with at most two decimals: 1536 → "1.5 KiB".
 */
export function formatFileSize(bytes: number): string {
	if (!Number.isFinite(bytes) || bytes <= 0) return '0 Byte';
	const exponent = Math.min(sizeUnits.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
	const value = Math.round((bytes / 1024 ** exponent) * 100) / 100;
	return `${value} ${sizeUnits[exponent]}`;
}
