// The shapes of one upload as the interface keeps it: the service's upload record and
// the interface's own `UploadItem` around it. Types only.

/** The service's upload record; fields it adds are kept as they came. */
export interface UploadRecord {
	id: string;
	objectType?: string;
	objectId?: string;
	slotId?: string | null;
	status?: string;
	fastPass?: boolean;
	mediaId?: string | null;
	processProgress?: number;
	filename?: string;
	lastLog?: string;
	[key: string]: unknown;
}

export interface UploadThumbnail {
	/** A data URL. */
	src: string;
	width: number;
	height: number;
	/** Degrees, for the slightly tilted look of the upload list. */
	rotation: number;
}

export interface UploadItem {
	/** The service's upload id. */
	id: string;
	uploadDraft: UploadRecord;
	/** The absolute target address of the bytes. */
	uploadUrl: string;
	/** The field name the service named; kept, the transfer sends raw bytes. */
	uploadField?: string;
	file: File;
	name: string;
	size: number;
	mimeType: string;
	/** 0 to 1. */
	uploadProgress: number;
	uploadLoaded: number;
	uploadTotal: number;
	/** 0 to 1, the target's reply. */
	downloadProgress: number;
	/** Milliseconds. */
	createdAt: number;
	thumbnail?: UploadThumbnail;
	isThumbnailCreating?: boolean;
}

/** Statuses after which an upload is no longer in flight. */
export const finishedUploadStatuses: ReadonlySet<string> = new Set(['complete', 'error', 'canceled']);
