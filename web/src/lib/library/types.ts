// The local library's records as the interface holds them: one image of the running
// session (`LocalImportItem`), an import source with the interface's own flags, and the
// native replies the store consumes. Plain types only; any thread.

/** An item's metadata object as the metadata reader returns it (tag name → value). */
export type ExifData = Record<string, unknown>;

export type LocalItemStatus = 'selected' | 'previewing' | 'ready' | 'unsupported' | 'failed';

export type AnnotationStatus = 'unconfirmed' | 'needsReview' | 'tagging' | 'writing' | 'confirmed' | 'failed';

export interface ExportRecord {
	target: string;
	filter: string;
	resolution: unknown;
	path?: string;
	mediaId?: string;
	exportedAt?: number;
	[key: string]: unknown;
}

export interface IptcFields {
	caption?: string;
	keywords?: string[];
	headline?: string;
	credit?: string;
	copyrightNotice?: string;
}

export interface LocalImportItem {
	localId: string;
	sourceId: string;
	filename: string;
	mimeType: string;
	size: number;
	status: LocalItemStatus;
	isLocal: boolean;
	/** The service's media id once uploaded. */
	id?: string;
	width?: number;
	height?: number;
	previewUrl?: string;
	lastModified?: number;
	pairedExtensions?: string[];
	meta?: { width: number; height: number; exifData?: ExifData };
	error?: string | null;
	caption: string;
	tags: string[];
	rating?: number | null;
	labelColor?: 'red' | 'green' | null;
	iptc?: IptcFields;
	annotationStatus: AnnotationStatus;
	isDirty: boolean;
	exports?: ExportRecord[];
}

export type SourceKind = 'file' | 'folder';
export type SourceScanStatus = 'pending' | 'ok' | 'warning' | 'cleared' | 'failed';

export interface ImportSource {
	id: string;
	name: string;
	kind: SourceKind;
	path: string | null;
	itemCount: number;
	recursive?: boolean;
	lastSyncedAt?: number | null;
	lastScanStatus?: SourceScanStatus;
	isSyncing?: boolean;
	warning?: string | null;
	error?: string | null;
}

/** A pick or rescan reply, already mapped by the desktop adapter. */
export interface ImportScanResult {
	sources: ImportSource[];
	items: LocalImportItem[];
}

export interface ScaledUpload {
	data: string;
	mimeType: string;
	filename: string;
	width: number;
	height: number;
	size: number;
	sourceKey: string;
}

export interface ExportStateDto {
	lastDestinationRoot?: string | null;
	recordsById: Record<string, ExportRecord[]>;
}
