// The upload pipeline and media exchange, as the board page, the editors and the print
// zine use them.

export { default as ProgressCircle } from './ProgressCircle.svelte';
export { default as UploadItemRow } from './UploadItemRow.svelte';
export { default as UploadStatus } from './UploadStatus.svelte';
export { mediaClipboard, pushActionsThenToast, registerMediaClipboardProvider, type MediaClipboardProvider } from './media-clipboard';
export { mediaClipboardFormat, parseMediaClipboardText } from './media-clipboard-text';
export {
	hasSidebarFlag,
	inProgressUploads,
	isSampleMedia,
	mergeUploadRecord,
	removeFastPassDrafts,
	removeUploadDrafts,
	setUploadProgress,
	slotUploadsInProgress,
	storyPathWithSidebar,
	uploadDrafts
} from './upload-drafts.svelte';
export {
	countAudioFiles,
	countPhotos,
	countQuickTimeVideos,
	formatFileSize,
	isUploadableFile,
	uploadAcceptList,
	type UploadFilterOptions
} from './upload-files';
export { createUploadThumbnail, downscaleImage } from './upload-images';
export { UploadQueue, uploadQueue, type QueueHandle, type QueueOptions, type QueueResult } from './upload-queue';
export { cancelUpload, checkUploadLimits, uploadSelectedFiles, type UploadIntent, type UploadSelectedOptions } from './upload-selected-files';
export { mediaChanges, subscribeMediaChanges, subscribeStorageUsed, subscribeUploadUpdates } from './upload-subscriptions';
export { isRetryableUploadError, transferUpload } from './upload-transfer';
export type { UploadItem, UploadRecord } from './upload-types';
