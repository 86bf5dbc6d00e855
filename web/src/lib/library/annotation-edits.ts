// The user's own edits of a local item's annotation (rating, label, tags, credit) and the library's
// keyboard shortcuts that make them. Every edit puts the item back to review and marks it
// dirty, so a later proposal never overwrites it. Pure; any thread.

import type { LocalImportItem } from './types';

/** A tag's slug: ASCII letters and digits joined by "-", at most 180 characters, "tag" when empty. */
export function tagSlug(text: string): string {
	const slug = text
		.normalize('NFKD')
		.replace(/\p{M}/gu, '')
		.toLowerCase()
		.trim()
		.replace(/['"]/g, '')
		.replace(/[^a-z0-9]+/g, '-')
		.replace(/^-+|-+$/g, '')
		.slice(0, 180)
		.replace(/-+$/, '');
	return slug || 'tag';
}

/** Trims and collapses runs of white space to one space. */
export function normaliseTag(text: string): string {
	return text.trim().replace(/\s+/g, ' ');
}

/** Statuses an edit leaves alone: an approval or a proposal in flight settles them. */
const settledElsewhere = new Set(['confirmed', 'tagging', 'writing']);

/** Sets the fields, marks the item dirty and (unless approved or in flight) back to review. */
export function annotated(item: LocalImportItem, fields: Partial<LocalImportItem>): LocalImportItem {
	const annotationStatus = settledElsewhere.has(item.annotationStatus) ? item.annotationStatus : 'needsReview';
	return { ...item, ...fields, annotationStatus, isDirty: true, error: null };
}

/** Whether two tags are the same tag (normalised, letter case ignored). */
export function sameTag(left: string, right: string): boolean {
	return normaliseTag(left).toLocaleLowerCase() === normaliseTag(right).toLocaleLowerCase();
}

export function updateCaption(item: LocalImportItem, caption: string): LocalImportItem {
	return annotated(item, { caption });
}

/** Replaces the caption's characters from `start` to `end` (clamped) with the replacement. */
export function replaceCaptionRange(item: LocalImportItem, range: { start: number; end: number; replacement: string }): LocalImportItem {
	const start = Math.max(0, Math.min(range.start, item.caption.length));
	const end = Math.max(start, Math.min(range.end, item.caption.length));
	return annotated(item, { caption: item.caption.slice(0, start) + range.replacement + item.caption.slice(end) });
}

/** Adds the normalised tag at the end unless it is empty or already there. */
export function addTag(item: LocalImportItem, text: string): LocalImportItem {
	const tag = normaliseTag(text);
	if (!tag || item.tags.some((existing) => sameTag(existing, tag))) return item;
	return annotated(item, { tags: [...item.tags, tag] });
}

export function removeTag(item: LocalImportItem, index: number): LocalImportItem {
	if (!Number.isInteger(index) || index < 0 || index >= item.tags.length) return item;
	return annotated(item, { tags: item.tags.filter((_tag, position) => position !== index) });
}

/** Sets the credit or copyright notice written into the file's IPTC fields. */
export function setIptcField(item: LocalImportItem, field: 'credit' | 'copyrightNotice', value: string): LocalImportItem {
	return annotated(item, { iptc: { ...item.iptc, [field]: value } });
}

/** Sets the rating 1–5; the same rating again clears it. */
export function setRating(item: LocalImportItem, rating: number): LocalImportItem {
	return annotated(item, { rating: item.rating === rating ? null : rating });
}

/** Sets the label colour; the same colour again clears it. */
export function toggleLabel(item: LocalImportItem, colour: 'red' | 'green'): LocalImportItem {
	return annotated(item, { labelColor: item.labelColor === colour ? null : colour });
}

/** Removes the tag when present (letter case ignored), else adds it normalised at the end. */
export function toggleTag(item: LocalImportItem, tag: string): LocalImportItem {
	const wanted = normaliseTag(tag);
	if (!wanted) return item;
	const key = wanted.toLocaleLowerCase();
	const present = item.tags.some((existing) => existing.toLocaleLowerCase() === key);
	return annotated(item, { tags: present ? item.tags.filter((existing) => existing.toLocaleLowerCase() !== key) : [...item.tags, wanted] });
}

/** The edit a key press makes to the item under the pointer, or null when the key has none. */
export function shortcutEdit(item: LocalImportItem, key: string, brandName: string): LocalImportItem | null {
	if (/^[1-5]$/.test(key)) return setRating(item, Number(key));
	switch (key) {
		case 'a':
			return toggleTag(item, tagSlug(brandName));
		case 's':
			return toggleTag(item, 'social-media');
		case 'p':
			return toggleTag(item, 'print');
		case 'g':
			return toggleLabel(item, 'green');
		case 'r':
			return toggleLabel(item, 'red');
		default:
			return null;
	}
}
