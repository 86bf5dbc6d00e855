// The camera information a photo slot may show beside its media: read from the media's
// EXIF data, and the popup's rows for the categories the slot switched on. Pure.

export interface CameraInfo {
	camera?: string;
	lens?: string;
	focalLength?: string;
	gpsPosition?: string;
	exposure: { iso?: number; shutter?: string; aperture?: string };
}

export interface CameraFlags {
	showExifCamera?: unknown;
	showExifFocal?: unknown;
	showExifExposure?: unknown;
	showExifGPS?: unknown;
}

function text(value: unknown): string | undefined {
	if (typeof value === 'number' && Number.isFinite(value)) return String(value);
	if (typeof value === 'string' && value.trim() !== '') return value.trim();
	return undefined;
}

function numberOf(value: unknown): number | undefined {
	const parsed = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
	return Number.isFinite(parsed) ? parsed : undefined;
}

/** The camera information of EXIF data (Model before Make, Lens before LensModel). */
export function cameraInfoOf(exif: Record<string, unknown> | null | undefined): CameraInfo {
	const data = exif ?? {};
	const focal = numberOf(data.FocalLength);
	const shutter = text(data.ExposureTime) ?? text(data.ShutterSpeed);
	const aperture = numberOf(data.FNumber) ?? numberOf(data.Aperture);
	return {
		camera: text(data.Model) ?? text(data.Make),
		lens: text(data.Lens) ?? text(data.LensModel),
		focalLength: focal !== undefined ? `${Math.round(focal)} mm` : text(data.FocalLength),
		gpsPosition: text(data.GPSPositionDeg),
		exposure: {
			iso: numberOf(data.ISO),
			shutter: shutter === undefined ? undefined : shutter.endsWith('s') ? shutter : `${shutter}s`,
			aperture: aperture === undefined ? undefined : `f/${aperture}`
		}
	};
}

export const hasCameraFlag = (flags: CameraFlags) =>
	[flags.showExifCamera, flags.showExifFocal, flags.showExifExposure, flags.showExifGPS].some((flag) => flag === '1');

/** The popup's rows, in order, each only when switched on and known. */
export function cameraInfoRows(info: CameraInfo, flags: CameraFlags): Array<{ label: string; value: string }> {
	const rows: Array<{ label: string; value: string }> = [];
	if (flags.showExifExposure === '1') {
		const { iso, shutter, aperture } = info.exposure;
		const parts = [iso !== undefined ? `ISO ${iso}` : undefined, shutter, aperture].filter((part): part is string => Boolean(part));
		if (parts.length > 0) rows.push({ label: 'Exposure', value: parts.join(',\u00a0') });
	}
	if (flags.showExifFocal === '1' && info.focalLength) rows.push({ label: 'Focal length', value: info.focalLength });
	if (flags.showExifCamera === '1' && info.lens) rows.push({ label: 'Lens', value: info.lens });
	if (flags.showExifCamera === '1' && info.camera) rows.push({ label: 'Camera', value: info.camera });
	if (flags.showExifGPS === '1' && info.gpsPosition) rows.push({ label: 'GPS', value: info.gpsPosition });
	return rows;
}
