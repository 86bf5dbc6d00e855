// Reading colours back from pictures a flow exported (pages rendered by pdftoppm, crops
// written by libvips), so a flow can say which of its solid-colour photographs a place shows.

/**
 * The nearest of white and `colours` at a share of the width and height of a binary PPM:
 * 0 for white, n for the n-th colour.
 */
export function nearestColour(ppm: Buffer, fx: number, fy: number, colours: ReadonlyArray<readonly [number, number, number]>): number {
	// libvips writes a comment line after the magic number; pdftoppm does not.
	const header = /^P6\s+(?:#[^\n]*\n\s*)?(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 80));
	if (!header) throw new Error('not a binary PPM');
	const [width, height] = [Number(header[1]), Number(header[2])];
	const offset = header[0].length + 3 * (Math.floor(fy * height) * width + Math.floor(fx * width));
	const pixel = [ppm[offset], ppm[offset + 1], ppm[offset + 2]];
	const distance = (colour: readonly number[]) => colour.reduce((sum, value, index) => sum + (value - pixel[index]) ** 2, 0);
	const all = [[255, 255, 255], ...colours].map(distance);
	return all.reduce((best, value, index) => (value < all[best] ? index : best), 0);
}
