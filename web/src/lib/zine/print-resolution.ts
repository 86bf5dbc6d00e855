/**
 * How sharp each placed photo prints: the effective pixels per inch of a
 * placement, the pixels it would need at the target, and per photo the
 * placement that prints softest. Pure computation over the document and the
 * media records (overrides included); callable anywhere.
 */
import { mmPerInch, placementsOf, renditionsOf, type ZineMedia, type ZineMediaMap } from './zine-print';
import type { ZineDocument, ZinePhoto } from './zine-document';
import type { Rect } from './page-layouts';

export interface PrintResolution {
	effectivePpi: number;
	requiredWidth: number;
	requiredHeight: number;
	availableWidth: number;
	availableHeight: number;
	/** Effective PPI below the target. */
	low: boolean;
}

export interface PlacedResolution extends PrintResolution {
	photo: ZinePhoto;
	rect: Rect;
}

/** The widest pixels the photo can print from: a replacement's own width, else the widest rendition, else the record's width. */
function widestPixels(media: ZineMedia): number {
	if (media.temporaryReplacement && media.width) return media.width;
	const renditions = renditionsOf(media);
	return renditions.length ? renditions[renditions.length - 1].width : (media.width ?? 0);
}

/** The resolution of the photo in a frame of w × h millimetres at the target dpi. */
export function printResolutionCheck(
	media: ZineMedia,
	placement: Pick<ZinePhoto, 'fit'>,
	frameWidthMm: number,
	frameHeightMm: number,
	dpi = 300
): PrintResolution {
	const aspect = media.width && media.height ? media.width / media.height : 1;
	const displayed = placement.fit === 'contain' ? Math.min(frameWidthMm, frameHeightMm * aspect) : Math.max(frameWidthMm, frameHeightMm * aspect);
	const widest = widestPixels(media);
	const effectivePpi = (widest / displayed) * mmPerInch;
	return {
		effectivePpi,
		requiredWidth: Math.ceil((displayed / mmPerInch) * dpi),
		requiredHeight: Math.ceil((displayed / aspect / mmPerInch) * dpi),
		availableWidth: Math.floor(widest),
		availableHeight: Math.floor(widest / aspect),
		low: effectivePpi < dpi
	};
}

/** Per media id the placement with the lowest effective PPI; photos without a media record are left out. */
export function zineResolutions(document: ZineDocument, mediaById: ZineMediaMap, dpi: number): Record<string, PlacedResolution> {
	const lowest: Record<string, PlacedResolution> = {};
	for (const { photo, rect } of placementsOf(document)) {
		const media = mediaById[photo.mediaId];
		if (!media) continue;
		const resolution = printResolutionCheck(media, photo, rect.w, rect.h, dpi);
		const known = lowest[photo.mediaId];
		if (!known || resolution.effectivePpi < known.effectivePpi) lowest[photo.mediaId] = { ...resolution, photo, rect };
	}
	return lowest;
}

/**
 * The photos that print below the dpi where they are placed: the one rule behind the
 * page's and the library's warning buttons, the export notice and the dialog.
 */
export function lowResolutionMediaIds(document: ZineDocument, mediaById: ZineMediaMap, dpi: number): Set<string> {
	const resolutions = zineResolutions(document, mediaById, dpi);
	return new Set(Object.keys(resolutions).filter((id) => resolutions[id].low));
}

export const notPlacedText = 'Place this photograph on a page to check its print resolution.';

/** The dialog's lines for one photo; none placed gives the hint alone. */
export function resolutionTexts(resolution: PrintResolution | null | undefined, dpi: number): {
	summary: string;
	available?: string;
	needed?: string;
	warning?: string;
} {
	if (!resolution) return { summary: notPlacedText };
	const texts = {
		summary: `${Math.floor(resolution.effectivePpi)} PPI at this placement · target ${dpi} PPI`,
		available: `${resolution.availableWidth} × ${resolution.availableHeight} px`,
		needed: `${resolution.requiredWidth} × ${resolution.requiredHeight} px`
	};
	if (!resolution.low) return texts;
	const first =
		resolution.effectivePpi < 150 ? 'This photograph may look noticeably soft in print.' : 'This photograph is below the selected print quality.';
	return { ...texts, warning: `${first} Choose a larger file, use a smaller frame, or fit the whole photo.` };
}
