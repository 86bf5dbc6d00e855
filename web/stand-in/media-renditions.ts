// The addresses of a processed media's renditions, as the service lists them in its
// `formats`; the rendition route of routes/uploads.ts serves them. Pure.

const renditionWidths = [640, 1280];
const videoWidths = [480, 720, 1080, 1920];
const posterWidths = [640, 960, 1920];

/** The jpeg and webp renditions of a media, served under `apiOrigin`. */
export function mediaRenditions(
	apiOrigin: string,
	mediaId: string,
	type = 'image'
): Record<string, { widths: number[]; urls: Record<string, string> }> {
	const format = (name: string, widths = renditionWidths) => ({
		widths,
		urls: Object.fromEntries(widths.map((width) => [String(width), `${apiOrigin}/api/media/${mediaId}/rendition/${width}.${name}`]))
	});
	// Videos: MP4 widths with WebP posters and JPEG stills, as the service converts them.
	if (type === 'video') return { mp4: format('mp4', videoWidths), webp: format('webp', posterWidths), jpeg: format('jpeg') };
	return { avif: format('avif'), jpeg: format('jpeg'), webp: format('webp') };
}
