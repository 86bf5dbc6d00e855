/**
 * The zine document: its shape, the checks every saved document passes (the
 * field bounds and the booklet's own rules, all issues collected), and the
 * settings text kept in the stack property "printSettings". Pure functions
 * over plain data; callable anywhere.
 */
import { isLayoutId, isPrintFont, pageLayout, paperIds, type LayoutId, type PaperId } from './page-layouts';

export interface ZineFrame {
	x: number;
	y: number;
	w: number;
	h: number;
}

export interface ZinePhoto {
	mediaId: string;
	frame?: ZineFrame;
	fit: 'cover' | 'contain';
	x: number;
	y: number;
}

export type VerticalAlign = 'top' | 'center' | 'bottom';

export interface ZineText {
	frame?: ZineFrame;
	verticalAlign?: VerticalAlign;
	text: string;
	font: string;
	size: number;
	lineHeight?: number;
	align: 'left' | 'center';
}

export interface ZinePage {
	id: string;
	layout: LayoutId;
	slots: (ZinePhoto | null)[];
	texts?: ZineText[];
	slotPositions?: number[];
	textPositions?: number[];
}

export interface ReplacementPreview {
	objectKey: string;
	generation: string;
	width: number;
	height: number;
}

export interface Replacement extends ReplacementPreview {
	filename: string;
	expiresAt: number;
	preview?: ReplacementPreview;
}

export interface ZineSettings {
	schemaVersion: 1;
	paper: PaperId;
	margin: number;
	pageNumbers: boolean;
	replacements?: Record<string, Replacement>;
}

export interface ZineDocument extends ZineSettings {
	pages: ZinePage[];
	/** Left page index as text → the photo across that spread. */
	merges: Record<string, ZinePhoto | null>;
}

export const defaultZineSettings: Readonly<ZineSettings> = { schemaVersion: 1, paper: 'a4', margin: 10, pageNumbers: false };
export const maxReplacements = 320;
export const maxSettingsTextLength = 200_000;

/** A refused document; `issues` lists every problem found, the message is the first. */
export class ZineDocumentError extends Error {
	override name = 'ZineDocumentError';
	constructor(readonly issues: string[]) {
		super(issues[0] ?? 'Invalid print zine');
	}
}

export const idPattern = /^[A-Za-z0-9_-]{1,80}$/;
const keySegment = '[A-Za-z0-9_-]{1,80}';
const objectKeyPattern = new RegExp(`^zines/${keySegment}/${keySegment}/${keySegment}/[0-9a-f]{32}$`);
const generationPattern = /^(?:[0-9a-f]{32}(?:-[0-9]+)?|[0-9]{1,30})$/;

type Issues = string[];
const isRecord = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value);
const isNumberIn = (value: unknown, min: number, max: number): value is number =>
	typeof value === 'number' && Number.isFinite(value) && value >= min && value <= max;
const isIntegerIn = (value: unknown, min: number, max: number): value is number => Number.isInteger(value) && isNumberIn(value, min, max);

function checkKeys(value: Record<string, unknown>, allowed: readonly string[], where: string, issues: Issues): void {
	for (const key of Object.keys(value)) if (!allowed.includes(key)) issues.push(`Unknown field ${key} in ${where}`);
}

function checkFrame(value: unknown, where: string, issues: Issues): void {
	if (!isRecord(value)) return void issues.push(`Invalid frame in ${where}`);
	checkKeys(value, ['x', 'y', 'w', 'h'], where, issues);
	const { x, y, w, h } = value;
	if (!isNumberIn(x, 0, 1) || !isNumberIn(y, 0, 1) || !isNumberIn(w, 0.02, 1) || !isNumberIn(h, 0.02, 1))
		return void issues.push(`Invalid frame in ${where}`);
	// A little tolerance: frames dragged to the edge land on sums like 1.0000000000000002.
	if (x + w > 1.000001 || y + h > 1.000001) issues.push('Frame must fit on the page');
}

function checkPhoto(value: unknown, where: string, issues: Issues): void {
	if (value === null) return;
	if (!isRecord(value)) return void issues.push(`Invalid photo in ${where}`);
	checkKeys(value, ['mediaId', 'frame', 'fit', 'x', 'y'], where, issues);
	if (typeof value.mediaId !== 'string' || !idPattern.test(value.mediaId)) issues.push(`Invalid photo in ${where}`);
	if (value.fit !== 'cover' && value.fit !== 'contain') issues.push(`Invalid photo fit in ${where}`);
	if (!isNumberIn(value.x, 0, 1) || !isNumberIn(value.y, 0, 1)) issues.push(`Invalid photo position in ${where}`);
	if (value.frame !== undefined) checkFrame(value.frame, where, issues);
}

function checkText(value: unknown, where: string, issues: Issues): void {
	if (!isRecord(value)) return void issues.push(`Invalid text in ${where}`);
	checkKeys(value, ['frame', 'verticalAlign', 'text', 'font', 'size', 'lineHeight', 'align'], where, issues);
	if (value.frame !== undefined) checkFrame(value.frame, where, issues);
	if (value.verticalAlign !== undefined && !['top', 'center', 'bottom'].includes(value.verticalAlign as string))
		issues.push(`Invalid vertical alignment in ${where}`);
	if (typeof value.text !== 'string' || value.text.length > 4000) issues.push(`Invalid text in ${where}`);
	if (!isPrintFont(value.font)) issues.push('Choose a Google Font for print');
	if (!isNumberIn(value.size, 8, 72)) issues.push(`Invalid text size in ${where}`);
	if (value.lineHeight !== undefined && !isNumberIn(value.lineHeight, 1, 3)) issues.push(`Invalid line height in ${where}`);
	if (value.align !== 'left' && value.align !== 'center') issues.push(`Invalid text alignment in ${where}`);
}

function checkPositions(value: unknown, length: number, top: number, where: string, issues: Issues): void {
	if (!Array.isArray(value) || value.length > length || !value.every((each) => isIntegerIn(each, 0, top)))
		issues.push(`Invalid positions in ${where}`);
}

function checkPreview(value: unknown, where: string, issues: Issues): void {
	if (!isRecord(value)) return void issues.push(`Invalid replacement for ${where}`);
	if (typeof value.objectKey !== 'string' || !objectKeyPattern.test(value.objectKey)) issues.push(`Invalid replacement key for ${where}`);
	if (typeof value.generation !== 'string' || !generationPattern.test(value.generation)) issues.push(`Invalid replacement for ${where}`);
	if (!isIntegerIn(value.width, 1, 50_000) || !isIntegerIn(value.height, 1, 50_000)) issues.push(`Invalid replacement size for ${where}`);
}

function checkReplacements(value: unknown, issues: Issues): void {
	if (!isRecord(value)) return void issues.push('Invalid replacements');
	const entries = Object.entries(value);
	if (entries.length > maxReplacements) issues.push('Too many replacements');
	for (const [mediaId, replacement] of entries) {
		if (!idPattern.test(mediaId)) issues.push('Invalid replacements');
		checkPreview(replacement, mediaId, issues);
		if (!isRecord(replacement)) continue;
		checkKeys(replacement, ['objectKey', 'generation', 'width', 'height', 'filename', 'expiresAt', 'preview'], `replacement ${mediaId}`, issues);
		if (typeof replacement.filename !== 'string' || replacement.filename.length < 1 || replacement.filename.length > 255)
			issues.push(`Invalid replacement file name for ${mediaId}`);
		if (!isIntegerIn(replacement.expiresAt, 1, Number.MAX_SAFE_INTEGER)) issues.push(`Invalid replacement expiry for ${mediaId}`);
		if (replacement.preview !== undefined) checkPreview(replacement.preview, mediaId, issues);
	}
}

/** The settings fields: collects their issues. */
function checkSettingsFields(value: Record<string, unknown>, issues: Issues): void {
	if (value.schemaVersion !== 1) issues.push('Unsupported print zine version');
	if (!paperIds.includes(value.paper as PaperId)) issues.push(`Unknown paper format: ${String(value.paper)}`);
	if (!isNumberIn(value.margin, 0, 32)) issues.push('Invalid margin');
	if (typeof value.pageNumbers !== 'boolean') issues.push('Invalid page numbers setting');
	if (value.replacements !== undefined) checkReplacements(value.replacements, issues);
}

function checkShape(value: unknown, issues: Issues): value is ZineDocument {
	if (!isRecord(value)) {
		issues.push('Invalid print zine');
		return false;
	}
	checkKeys(value, ['schemaVersion', 'paper', 'margin', 'pageNumbers', 'replacements', 'pages', 'merges'], 'the zine', issues);
	checkSettingsFields(value, issues);
	const pages = value.pages;
	if (!Array.isArray(pages) || pages.length < 4 || pages.length > 80) {
		// A count of pages in range but not whole sheets is reported by the booklet rule.
		if (!Array.isArray(pages)) issues.push('Invalid pages');
		else issues.push('A booklet needs a multiple of four pages');
	}
	for (const [index, page] of (Array.isArray(pages) ? pages : []).entries()) {
		const where = `page ${index + 1}`;
		if (!isRecord(page)) {
			issues.push(`Invalid ${where}`);
			continue;
		}
		checkKeys(page, ['id', 'layout', 'slots', 'texts', 'slotPositions', 'textPositions'], where, issues);
		if (typeof page.id !== 'string' || !idPattern.test(page.id)) issues.push(`Invalid page id on ${where}`);
		if (!isLayoutId(page.layout)) issues.push('Unknown print page layout');
		if (!Array.isArray(page.slots) || page.slots.length > 4) issues.push(`Invalid slots on ${where}`);
		else page.slots.forEach((photo) => checkPhoto(photo, where, issues));
		if (page.texts !== undefined) {
			if (!Array.isArray(page.texts) || page.texts.length > 3) issues.push(`Invalid texts on ${where}`);
			else page.texts.forEach((text) => checkText(text, where, issues));
		}
		if (page.slotPositions !== undefined) checkPositions(page.slotPositions, 4, 3, where, issues);
		if (page.textPositions !== undefined) checkPositions(page.textPositions, 3, 2, where, issues);
	}
	if (!isRecord(value.merges)) issues.push('Invalid merges');
	else
		for (const [key, photo] of Object.entries(value.merges)) {
			if (!/^[1-9][0-9]?$/.test(key)) issues.push('Only interior reading spreads can be merged');
			checkPhoto(photo, `the spread at ${key}`, issues);
		}
	return issues.length === 0;
}

function checkPlacementCount(count: number, positions: number[] | undefined, frames: number, countIssue: string, positionIssue: string, issues: Issues): void {
	if (!positions) {
		if (count !== frames) issues.push(countIssue);
		return;
	}
	if (positions.length !== count || new Set(positions).size !== positions.length || positions.some((position) => position >= frames))
		issues.push(positionIssue);
}

function checkRules(document: ZineDocument, issues: Issues): void {
	const count = document.pages.length;
	if (count % 4 !== 0 && !issues.includes('A booklet needs a multiple of four pages')) issues.push('A booklet needs a multiple of four pages');
	const ids = new Set(document.pages.map((page) => page.id));
	if (ids.size !== count) issues.push('Page IDs must be unique');
	const seen = new Set<string>();
	let placedTwice = false;
	const place = (photo: ZinePhoto | null) => {
		if (!photo) return;
		if (seen.has(photo.mediaId)) placedTwice = true;
		seen.add(photo.mediaId);
	};
	for (const page of document.pages) {
		const layout = pageLayout(page.layout);
		checkPlacementCount(page.slots.length, page.slotPositions, layout.photos, 'Slot count does not match layout', 'Invalid preset slot positions', issues);
		checkPlacementCount(page.texts?.length ?? 0, page.textPositions, layout.texts, 'Text count does not match layout', 'Invalid preset text positions', issues);
		page.slots.forEach(place);
	}
	for (const [key, photo] of Object.entries(document.merges)) {
		const left = Number(key);
		if (left % 2 !== 1 || !(left + 1 < count - 1)) {
			issues.push('Only interior reading spreads can be merged');
			continue;
		}
		place(photo);
		for (const page of [document.pages[left], document.pages[left + 1]]) {
			if (page.slots.some((slot) => slot !== null)) issues.push('Merged pages must not hide photos');
			if ((page.texts?.length ?? 0) > 0) issues.push('Text pages cannot be merged');
		}
	}
	if (placedTwice) issues.push('Each photo can be placed only once');
}

/**
 * Checks a document against its shape and the booklet's rules and returns it
 * typed. Fails with a `ZineDocumentError` listing every issue found.
 */
export function validateZineDocument(value: unknown): ZineDocument {
	const issues: Issues = [];
	if (checkShape(value, issues)) checkRules(value, issues);
	if (issues.length > 0) throw new ZineDocumentError([...new Set(issues)]);
	return value as ZineDocument;
}

/** The settings JSON stored in "printSettings": the document without pages and merges. */
export function zineSettingsText(document: ZineDocument): string {
	const settings: ZineSettings = {
		schemaVersion: 1,
		paper: document.paper,
		margin: document.margin,
		pageNumbers: document.pageNumbers
	};
	if (document.replacements) settings.replacements = document.replacements;
	return JSON.stringify(settings);
}

/**
 * Reads a settings text; nothing (or not a text) gives the defaults. Fails
 * with a `ZineDocumentError` on a text too long, not JSON, or with fields out
 * of bounds.
 */
export function readZineSettings(text: unknown): ZineSettings {
	if (text === undefined || text === null) return { ...defaultZineSettings };
	if (typeof text !== 'string' || text.length > maxSettingsTextLength) throw new ZineDocumentError(['Invalid print settings']);
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch {
		throw new ZineDocumentError(['Invalid print settings']);
	}
	if (!isRecord(value)) throw new ZineDocumentError(['Invalid print settings']);
	const issues: Issues = [];
	checkKeys(value, ['schemaVersion', 'paper', 'margin', 'pageNumbers', 'replacements'], 'the print settings', issues);
	checkSettingsFields(value, issues);
	if (issues.length > 0) throw new ZineDocumentError(issues);
	const settings: ZineSettings = {
		schemaVersion: 1,
		paper: value.paper as PaperId,
		margin: value.margin as number,
		pageNumbers: value.pageNumbers as boolean
	};
	if (value.replacements !== undefined) settings.replacements = value.replacements as Record<string, Replacement>;
	return settings;
}
