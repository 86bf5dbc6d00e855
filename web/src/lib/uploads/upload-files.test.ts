import { describe, expect, it } from 'vitest';
import { countAudioFiles, countPhotos, countQuickTimeVideos, formatFileSize, isUploadableFile, uploadAcceptList, type UploadFilterOptions } from './upload-files';

const file = (type: string) => ({ type });

describe('isUploadableFile', () => {
	const photosOnly: UploadFilterOptions = { allowPhoto: true, allowVideo: false, allowAudio: false };
	it.each<[string, string, UploadFilterOptions, boolean]>([
		['a JPEG by default', 'image/jpeg', {}, true],
		['a HEIC by default', 'image/heic', {}, true],
		['a WebP is no upload photo', 'image/webp', {}, false],
		['an MP4 by default', 'video/mp4', {}, true],
		['an M4V by default', 'video/x-m4v', {}, true],
		['any audio type by default', 'audio/x-wav', {}, true],
		['a PDF by default', 'application/pdf', {}, false],
		['a video with videos off', 'video/quicktime', photosOnly, false],
		['audio with audio off', 'audio/mpeg', photosOnly, false],
		['a PNG with photos off', 'image/png', { allowPhoto: false }, false],
		['accept as an exact list', 'application/pdf', { ...photosOnly, accept: 'text/plain, application/pdf' }, true],
		['accept lists only exact types', 'application/pdf', { ...photosOnly, accept: 'application/*' }, false],
		['accept as patterns', 'image/webp', { ...photosOnly, accept: ['image/*'] }, true],
		['accept as a RegExp', 'font/woff2', { ...photosOnly, accept: [/^font\//] }, true],
		['accept as a predicate', 'text/csv', { ...photosOnly, accept: (candidate) => candidate.type === 'text/csv' }, true],
		['an empty accept takes nothing more', 'text/csv', { ...photosOnly, accept: '' }, false]
	])('%s', (_name, type, options, expected) => {
		expect(isUploadableFile(file(type), options)).toBe(expected);
	});

	it('counts QuickTime videos, JPEG and PNG photos and audio files', () => {
		const files = ['video/quicktime', 'video/mp4', 'image/jpeg', 'image/png', 'image/heic', 'audio/mpeg'].map(file);
		expect([countQuickTimeVideos(files), countPhotos(files), countAudioFiles(files)]).toEqual([1, 2, 1]);
	});

	it('offers the photo types to a file input, and the video types only when videos are allowed', () => {
		expect(uploadAcceptList(false)).toBe('image/jpeg,image/png,image/heic');
		expect(uploadAcceptList(true)).toBe('image/jpeg,image/png,image/heic,video/mp4,video/quicktime,video/x-m4v');
	});
});

describe('formatFileSize', () => {
	it.each([
		[0, '0 Byte'],
		[-5, '0 Byte'],
		[Number.NaN, '0 Byte'],
		[Number.POSITIVE_INFINITY, '0 Byte'],
		[1, '1 Bytes'],
		[1023, '1023 Bytes'],
		[1536, '1.5 KiB'],
		[1024 * 1024 * 2.345, '2.35 MB'],
		[1024 ** 4, '1 TB'],
		[1024 ** 5, '1024 TB']
	])('%d bytes read %s', (bytes, expected) => {
		expect(formatFileSize(bytes)).toBe(expected);
	});
});
