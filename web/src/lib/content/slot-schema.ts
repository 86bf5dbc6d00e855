/**
 * Validation of slot data that arrives from outside the editor (a pasted slot,
 * a slot an assistant sends): identifiers, URLs, the slot record and its
 * children, and the cleaning that makes text safe to store. Built on zod; the
 * schemas are built from a limits table so tests and callers can tighten them.
 * Pure; callable anywhere.
 */
import { z } from 'zod';
import { contentLimits, type ContentLimits } from './content-limits';
import { isContainerSlotType, isTextLikeSlotType, slotTypes, type Properties } from './content-types';
import { allowedThumbnailUrl, embedFromProperties } from './embeds';
import { containsHtmlTag, plainTextOf, sanitizeRichText, stripTags } from './rich-text';

export const contentIdSchema = z
	.string()
	.min(1, 'ID cannot be empty')
	.max(128, 'ID too long')
	.regex(/^[A-Za-z0-9._-]{6,}$/, 'ID contains invalid characters');

export const mediaIdSchema = z
	.string()
	.min(1, 'Media ID cannot be empty')
	.max(256, 'Media ID too long')
	.regex(/^[A-Za-z0-9._:%-]{3,}$/, 'Media ID contains invalid characters');

function parsedUrl(value: string): URL | null {
	try {
		return new URL(value);
	} catch {
		return null;
	}
}

function isWebUrl(url: URL): boolean {
	return url.protocol === 'http:' || url.protocol === 'https:';
}

export const urlSchema = z.string().superRefine((value, ctx) => {
	const url = parsedUrl(value);
	if (!url) ctx.addIssue({ code: 'custom', message: 'Invalid URL format' });
	else if (!isWebUrl(url)) ctx.addIssue({ code: 'custom', message: 'URL must use HTTP or HTTPS protocol' });
});

/**
 * Markup that can run code. Event attributes and data: URLs only act inside a
 * start tag, so those two are looked for only there: prose such as
 * "metadata: ISO 200" or "a < b, data: c" is ordinary text.
 */
const maliciousPatterns: readonly RegExp[] = [/<\s*script\b/i, /javascript:/i, /\bexpression\s*\(/i, /<\s*object\b/i, /<\s*embed\b/i];
const maliciousInTag: readonly RegExp[] = [/[\s"'/]on[a-z]+\s*=/i, /\bdata:/i];

// A start tag with its attributes; quoted values may hold ">".
const startTagPattern = /<[a-z](?:[^>"']|"[^"]*"|'[^']*')*>?/gi;

export function containsMaliciousCode(text: string): boolean {
	if (maliciousPatterns.some((pattern) => pattern.test(text))) return true;
	for (const [tag] of text.matchAll(startTagPattern)) {
		if (maliciousInTag.some((pattern) => pattern.test(tag))) return true;
	}
	return false;
}

export const maxListItems = 250;
export const pageListKinds = ['table', 'link-list', 'logo-list', 'event-list'] as const;

const listPropertiesByKind: Readonly<Record<string, readonly string[]>> = {
	table: ['listKind', 'listColumns', 'titleColumnLabel', 'titleColumnWidth'],
	'link-list': ['listKind'],
	'logo-list': ['listKind'],
	'event-list': ['listKind', 'listTitle']
};

type Issue = { message: string; path: (string | number)[] };

/** A slot as validation returns it: cleaned, with defaults filled in. */
export interface ValidatedSlot {
	id: string;
	name?: string | null;
	type: (typeof slotTypes)[number];
	sorting: number;
	level?: 0 | 1 | null;
	primaryMediaId?: string | null;
	mediaIds: string[];
	productId?: string | null;
	productUrl?: string | null;
	thumbnailUrl?: string | null;
	caption?: string | null;
	text: string;
	properties?: Properties;
	slots: ValidatedSlot[];
}

function hasMedia(slot: { primaryMediaId?: string | null; mediaIds?: string[] }): boolean {
	return Boolean(slot.primaryMediaId) || (slot.mediaIds?.length ?? 0) > 0;
}

/** Step shared by slots and children: text of a text-like slot is checked and sanitised. */
function cleanText(slot: ValidatedSlot, issues: Issue[], prefix: (string | number)[]): void {
	if (!isTextLikeSlotType(slot.type) || !slot.text) return;
	if (containsMaliciousCode(slot.text)) {
		issues.push({ message: 'Text content contains potentially malicious code', path: [...prefix, 'text'] });
		return;
	}
	if (slot.mediaIds.length > 0 && slot.type !== 'article') {
		issues.push({ message: 'Text-like slots must not have mediaIds', path: [...prefix, 'mediaIds'] });
	}
	if (slot.primaryMediaId) {
		issues.push({ message: 'Text-like slots must not have primaryMediaId', path: [...prefix, 'primaryMediaId'] });
	}
	slot.text = sanitizeRichText(slot.text);
}

function cleanCaption(slot: ValidatedSlot): void {
	if (typeof slot.caption === 'string') slot.caption = plainTextOf(slot.caption);
}

function checkProduct(slot: ValidatedSlot, issues: Issue[], prefix: (string | number)[]): void {
	if (slot.type === 'product' && !slot.productId) {
		issues.push({ message: 'Product slots must have a product ID', path: [...prefix, 'productId'] });
	}
}

/**
 * Builds the slot schemas for a limits table. `SlotSchema` cleans as it
 * parses: rich text is sanitised, captions and plain properties lose their
 * tags, and every refusal is an issue with the offending path.
 */
export function buildSlotSchema(limits: ContentLimits = contentLimits) {
	const PropertiesSchema = z
		.record(
			z.string().min(1).max(limits.maxPropertyKeyChars),
			z.union([z.string(), z.number(), z.boolean(), z.null()])
		)
		.optional();

	const commonFields = {
		id: contentIdSchema,
		name: z.string().max(64).nullable().optional(),
		type: z.enum(slotTypes),
		sorting: z.number().int().min(0),
		level: z.union([z.literal(0), z.literal(1)]).nullable().optional(),
		primaryMediaId: mediaIdSchema.nullable().optional(),
		mediaIds: z.array(mediaIdSchema).max(limits.maxMediaIdsPerSlot).default([]),
		productId: z.string().max(256).nullable().optional(),
		productUrl: z.string().max(2048).nullable().optional(),
		caption: z.string().nullable().optional(),
		text: z.string().max(limits.maxRichTextChars).default(''),
		properties: PropertiesSchema
	};

	const ChildSlotSchema = z.strictObject({
		...commonFields,
		thumbnailUrl: urlSchema.nullable().optional(),
		slots: z.array(z.unknown()).max(0, 'Container children cannot hold slots').default([])
	});

	const BaseSlotSchema = z.strictObject({
		...commonFields,
		thumbnailUrl: urlSchema.nullable().optional(),
		slots: z.array(ChildSlotSchema).default([])
	});

	function cleanProperties(slot: ValidatedSlot, issues: Issue[]): void {
		if (!slot.properties) return;
		const entries = Object.entries(slot.properties);
		if (entries.length > limits.maxSlotProperties) {
			issues.push({
				message: `Slot '${slot.id}' has too many properties (max ${limits.maxSlotProperties})`,
				path: ['properties']
			});
		}
		const cleaned: Properties = {};
		for (const [key, value] of entries) {
			const path = ['properties', key];
			if (key === 'json') continue;
			if (typeof value !== 'string') {
				cleaned[key] = value;
				continue;
			}
			if (key === 'leadIn') {
				if (value.length > limits.maxRichTextChars) {
					issues.push({ message: `LeadIn cannot exceed ${limits.maxRichTextChars} characters`, path });
				} else if (containsMaliciousCode(value)) {
					issues.push({ message: 'LeadIn content contains potentially malicious code', path });
				} else {
					cleaned[key] = sanitizeRichText(value);
				}
				continue;
			}
			if (key === 'headline' && slot.type === 'article') {
				if (value.length > limits.maxRichTextChars || stripTags(value).length > limits.maxPropertyStringChars) {
					issues.push({ message: 'Article headline is too long', path });
				} else {
					cleaned[key] = sanitizeRichText(value);
				}
				continue;
			}
			if (containsHtmlTag(value)) {
				issues.push({ message: `Property '${key}' contains HTML tags (not allowed)`, path });
			}
			cleaned[key] = plainTextOf(value).slice(0, limits.maxPropertyStringChars);
		}
		slot.properties = cleaned;
	}

	function checkEmbed(slot: ValidatedSlot, issues: Issue[]): void {
		if (slot.type !== 'embed') return;
		if (!embedFromProperties(slot.properties)) {
			issues.push({ message: 'Embed slots must reference a YouTube, Vimeo, Instagram or X item', path: ['properties'] });
		}
		if (hasMedia(slot)) issues.push({ message: 'Embed slots must not have media', path: ['mediaIds'] });
		const properties = slot.properties;
		if (properties && 'embedThumbnailUrl' in properties && !allowedThumbnailUrl(properties.embedThumbnailUrl)) {
			const { embedThumbnailUrl: _dropped, ...rest } = properties;
			slot.properties = rest;
		}
	}

	function checkThumbnail(slot: ValidatedSlot, issues: Issue[]): void {
		if (!slot.thumbnailUrl) return;
		const url = parsedUrl(slot.thumbnailUrl);
		if (!url) issues.push({ message: 'Invalid thumbnail URL format', path: ['thumbnailUrl'] });
		else if (!isWebUrl(url)) {
			issues.push({ message: 'Thumbnail URL must use HTTP or HTTPS protocol', path: ['thumbnailUrl'] });
		}
	}

	function checkList(slot: ValidatedSlot, issues: Issue[]): void {
		if (slot.slots.length > maxListItems) {
			issues.push({ message: `Lists support up to ${maxListItems} items`, path: ['slots'] });
		}
		const kind = slot.properties?.listKind;
		const allowed =
			typeof kind === 'string' && Object.hasOwn(listPropertiesByKind, kind) ? listPropertiesByKind[kind] : null;
		if (!allowed) {
			issues.push({ message: 'Invalid Page List kind', path: ['properties', 'listKind'] });
		} else {
			for (const key of Object.keys(slot.properties ?? {})) {
				if (!allowed.includes(key)) issues.push({ message: `Unknown List property: ${key}`, path: ['properties', key] });
			}
		}
		if (hasMedia(slot)) {
			issues.push({ message: 'List container slots cannot own media directly', path: ['mediaIds'] });
		}
	}

	function cleanChildren(slot: ValidatedSlot, children: unknown[], issues: Issue[]): void {
		const cleaned: ValidatedSlot[] = [];
		children.forEach((input, index) => {
			const prefix = ['slots', index];
			const parsed = ChildSlotSchema.safeParse(input);
			if (!parsed.success) {
				const messages = parsed.error.issues.map((issue) => issue.message).join('; ');
				issues.push({ message: `Invalid container child at index ${index}: ${messages}`, path: prefix });
				return;
			}
			const child = { ...parsed.data, slots: [] } as ValidatedSlot;
			if (slot.type === 'list' && child.properties && 'slug' in child.properties) {
				const { slug: _dropped, ...rest } = child.properties;
				child.properties = rest;
			}
			if (isContainerSlotType(child.type)) {
				issues.push({ message: 'Container slots cannot contain another container', path: prefix });
			}
			if (child.level !== 1) {
				issues.push({ message: 'Container children must have level 1', path: [...prefix, 'level'] });
			}
			cleanText(child, issues, prefix);
			checkProduct(child, issues, prefix);
			cleanCaption(child);
			cleaned.push(child);
		});
		slot.slots = cleaned;
	}

	// Children are parsed one by one below, so that a bad child is reported by
	// its index with all its messages.
	const SlotShape = z.strictObject({
		...commonFields,
		thumbnailUrl: z.string().nullable().optional(),
		slots: z.array(z.unknown()).default([])
	});

	const SlotSchema = SlotShape.transform((input, ctx): ValidatedSlot => {
		const issues: Issue[] = [];
		const children = input.slots;
		const slot = { ...input, slots: [] } as ValidatedSlot;
		cleanText(slot, issues, []);
		cleanCaption(slot);
		if (slot.type === 'media' && slot.primaryMediaId && !slot.mediaIds.includes(slot.primaryMediaId)) {
			issues.push({ message: 'Primary media ID must be included in mediaIds array', path: ['mediaIds'] });
		}
		checkEmbed(slot, issues);
		checkProduct(slot, issues, []);
		checkThumbnail(slot, issues);
		cleanProperties(slot, issues);
		const isContainer = isContainerSlotType(slot.type);
		if (!isContainer && children.length > 0) {
			issues.push({ message: 'Nested slots are only allowed on container slots', path: ['slots'] });
		}
		if (isContainer && (slot.level ?? 0) > 0) {
			issues.push({ message: 'Container slots must be top-level', path: ['level'] });
		}
		if (slot.type === 'list') checkList({ ...slot, slots: children as ValidatedSlot[] }, issues);
		cleanChildren(slot, children, issues);
		for (const issue of issues) ctx.issues.push({ code: 'custom', input, ...issue });
		return slot;
	});

	return { SlotSchema, BaseSlotSchema, PropertiesSchema };
}

export type SlotValidation =
	| { ok: true; slot: ValidatedSlot }
	| { ok: false; issues: { message: string; path: PropertyKey[] }[] };

const defaultSchemas = buildSlotSchema();

/** Validates and cleans one slot; on failure returns every issue with its path. */
export function validateSlot(input: unknown, schema = defaultSchemas.SlotSchema): SlotValidation {
	const result = schema.safeParse(input);
	if (result.success) return { ok: true, slot: result.data };
	return { ok: false, issues: result.error.issues.map((issue) => ({ message: issue.message, path: issue.path })) };
}
