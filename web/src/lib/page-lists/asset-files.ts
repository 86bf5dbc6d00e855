/**
 * Which files each kind of page asset takes: extension → MIME type, and the accept list a
 * file picker gets (the distinct MIME types, then ".ext" for each extension). Pure data.
 */
export type AssetKind = 'logo' | 'image' | 'favicon' | 'pageLogo' | 'font';

const png = 'image/png';
const svg = 'image/svg+xml';
const jpeg = 'image/jpeg';

export const assetFileTypes: Readonly<Record<AssetKind, Readonly<Record<string, string>>>> = {
	logo: { jpg: jpeg, jpeg, png, svg },
	image: { jpg: jpeg, jpeg, png, webp: 'image/webp' },
	favicon: { png, svg },
	pageLogo: { png, svg },
	font: { woff: 'font/woff', woff2: 'font/woff2', ttf: 'font/ttf' }
};

/** The accept attribute of a file picker for the kind. */
export function assetAccept(kind: AssetKind): string {
	const types = assetFileTypes[kind];
	return [...new Set(Object.values(types)), ...Object.keys(types).map((extension) => `.${extension}`)].join(',');
}

/** The lower-cased extension of a file name, or "". */
export const fileExtension = (name: string) => /\.([^./\\]+)$/.exec(name)?.[1]?.toLowerCase() ?? '';
