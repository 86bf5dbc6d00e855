/**
 * Small zine documents for the model's tests: a valid booklet of any size
 * whose pages carry one photo each, and builders of photos and texts. Test
 * code only.
 */
import type { ZineDocument, ZinePage, ZinePhoto, ZineText } from './zine-document';

export function photo(mediaId: string, fields: Partial<ZinePhoto> = {}): ZinePhoto {
	return { mediaId, fit: 'cover', x: 0.5, y: 0.5, ...fields };
}

export function text(value: string, fields: Partial<ZineText> = {}): ZineText {
	return { text: value, font: 'Inter', size: 11, lineHeight: 1.35, align: 'left', verticalAlign: 'top', ...fields };
}

/** A booklet of `count` single-photo pages "p0", "p1", ... showing "m0", "m1", ... */
export function zine(count = 8, fields: Partial<ZineDocument> = {}): ZineDocument {
	const pages: ZinePage[] = Array.from({ length: count }, (_, index) => ({ id: `p${index}`, layout: 'single', slots: [photo(`m${index}`)] }));
	return { schemaVersion: 1, paper: 'a4', margin: 10, pageNumbers: false, pages, merges: {}, ...fields };
}

/** Deep-freezes a value, so an operation that mutates its input where it should not is caught. */
export function frozen<T>(value: T): T {
	if (value && typeof value === 'object') {
		for (const inner of Object.values(value)) frozen(inner);
		Object.freeze(value);
	}
	return value;
}
