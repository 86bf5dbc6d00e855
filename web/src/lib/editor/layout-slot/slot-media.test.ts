import { describe, expect, it } from 'vitest';
import { cameraInfoOf, cameraInfoRows } from './camera-info';
import { isReady, mp4Width, posterUrl, slotRefersToMedia, slotUploadLayerText, slotUploadProgress, videoView, type SlotMedia } from './slot-media';

const format = (name: string, widths: number[]) => ({ widths, urls: Object.fromEntries(widths.map((width) => [String(width), `/${width}.${name}`])) });

describe('video renditions', () => {
	const widths = [480, 720, 1080, 1920];
	it.each([
		{ what: 'above 1024 px: the largest', window: 1025, list: widths, gallery: false, width: 1920 },
		{ what: 'at 900 px: the largest not above 1024', window: 900, list: widths, gallery: false, width: 720 },
		{ what: 'at 768 px: the largest not above 768', window: 768, list: widths, gallery: false, width: 720 },
		{ what: 'nothing fitting: the first listed', window: 768, list: [1080, 1920], gallery: false, width: 1080 },
		{ what: 'no widths at all: 1080', window: 1400, list: [], gallery: false, width: 1080 },
		{ what: 'in a gallery 720 comes first', window: 1400, list: widths, gallery: true, width: 720 },
		{ what: 'in a gallery 480 without 720', window: 1400, list: [480, 1920], gallery: true, width: 480 },
		{ what: 'in a gallery without either: the window rule', window: 900, list: [1080, 1920], gallery: true, width: 1080 }
	])('$what', ({ window, list, gallery, width }) => {
		expect(mp4Width(list, window, gallery)).toBe(width);
	});

	it.each([
		{ what: 'in a gallery: 960', webp: [640, 960, 1920], gallery: true, poster: '/960.webp' },
		{ what: 'in a gallery without 960: 640', webp: [640, 1920], gallery: true, poster: '/640.webp' },
		{ what: 'outside a gallery: 1920', webp: [640, 960, 1920], gallery: false, poster: '/1920.webp' },
		{ what: 'else the first listed', webp: [320, 800], gallery: false, poster: '/320.webp' }
	])('poster $what', ({ webp, gallery, poster }) => {
		expect(posterUrl({ formats: { webp: format('webp', webp) } }, gallery)).toBe(poster);
	});

	it('shows stills without MP4, and "No formats found" with neither', () => {
		const stills: SlotMedia = { id: 'v', type: 'video', formats: { jpeg: format('jpeg', [640, 1280]) } };
		expect(videoView(stills, 1280)).toEqual({ kind: 'image', srcset: '/640.jpeg 640w, /1280.jpeg 1280w' });
		expect(videoView({ id: 'v', type: 'video', formats: {} }, 1280)).toEqual({ kind: 'none' });
		const video: SlotMedia = { id: 'v', type: 'video', formats: { mp4: format('mp4', [480, 720, 1080]), webp: format('webp', [1920]) } };
		expect(videoView(video, 900)).toEqual({ kind: 'video', src: '/720.mp4', width: 720, poster: '/1920.webp' });
	});
});

describe('readiness of media and slots', () => {
	it.each([
		{ what: 'a video with MP4', media: { type: 'video', formats: { mp4: format('mp4', [720]) } }, ready: true },
		{ what: 'a video with only stills', media: { type: 'video', formats: { jpeg: format('jpeg', [640]) } }, ready: false },
		{ what: 'a photo with WebP', media: { type: 'image', formats: { webp: format('webp', [640]) } }, ready: true },
		{ what: 'a photo without formats', media: { type: 'image', formats: null }, ready: false },
		{ what: 'an audio', media: { type: 'audio' }, ready: true },
		{ what: 'no record', media: undefined, ready: false }
	])('$what is ready: $ready', ({ media, ready }) => {
		expect(isReady(media as SlotMedia | undefined)).toBe(ready);
	});

	it('finds the media as primary, in the list or in a nested slot', () => {
		expect(slotRefersToMedia({ primaryMediaId: 'm1' }, 'm1')).toBe(true);
		expect(slotRefersToMedia({ mediaIds: ['a', 'm1'] }, 'm1')).toBe(true);
		expect(slotRefersToMedia({ slots: [{ slots: [] }, { primaryMediaId: 'm1' }] }, 'm1')).toBe(true);
		expect(slotRefersToMedia({ primaryMediaId: 'm2', slots: [{ mediaIds: [] }] }, 'm1')).toBe(false);
	});
});

describe('the upload layer', () => {
	const upload = (status: string, uploadProgress: number, processProgress = 0, fastPass = false) => ({
		uploadProgress,
		uploadDraft: { status, processProgress, fastPass }
	});

	it.each([
		{ what: 'while any file is sent, the others count their transfer', uploads: [upload('complete', 1, 100), upload('pending', 0.5), upload('pending', 0.2)], progress: (1 + 0.5 + 0.2) / 3, label: 'Uploading... 57%', count: '1 / 3' },
		{ what: 'sent and not yet converting: queued', uploads: [upload('pending', 1), upload('processing', 1)], progress: 0, label: 'Queued for conversion...', count: '0 / 2' },
		{ what: 'converting counts the conversion', uploads: [upload('processing', 1, 40), upload('complete', 1, 100)], progress: (0.4 + 1) / 2, label: 'Converting... 70%', count: '1 / 2' },
		{ what: 'one upload shows no count', uploads: [upload('processing', 1, 55)], progress: 0.55, label: 'Converting... 55%', count: null }
	])('$what', ({ uploads, progress, label, count }) => {
		expect(slotUploadProgress(uploads)).toBeCloseTo(progress, 5);
		const text = slotUploadLayerText(uploads);
		expect(text.label).toBe(label);
		expect(text.count).toBe(count);
	});
});

describe('camera information', () => {
	it('reads the camera before the make, rounds the focal length, appends "s" once and writes the aperture', () => {
		const info = cameraInfoOf({ Make: 'Fuji', Model: 'X-T5', FocalLength: '34.6', ExposureTime: '1/250', FNumber: 5.6, ISO: 200, LensModel: 'XF35' });
		expect(info).toEqual({ camera: 'X-T5', lens: 'XF35', focalLength: '35 mm', gpsPosition: undefined, exposure: { iso: 200, shutter: '1/250s', aperture: 'f/5.6' } });
		expect(cameraInfoOf({ Make: 'Fuji', ShutterSpeed: '2s' })).toMatchObject({ camera: 'Fuji', exposure: { shutter: '2s' } });
	});

	it('lists only the switched-on rows it knows, exposure parts joined with a no-break space', () => {
		const info = cameraInfoOf({ Model: 'X-T5', ExposureTime: '1/250', ISO: 200, GPSPositionDeg: '54.3 N, 10.1 E' });
		expect(cameraInfoRows(info, { showExifExposure: '1', showExifFocal: '1', showExifCamera: '0', showExifGPS: '1' })).toEqual([
			{ label: 'Exposure', value: 'ISO 200,\u00a01/250s' },
			{ label: 'GPS', value: '54.3 N, 10.1 E' }
		]);
	});
});
