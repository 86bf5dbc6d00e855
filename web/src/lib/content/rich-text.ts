/**
 * Rich-text sanitising: the one path by which HTML from a slot, a block
 * property or a paste is cleaned before it is stored or shown. Also the
 * plain-text and headline helpers built on the same parser, and the walk that
 * turns rich text into formatted runs for renderers that cannot take HTML.
 * Pure functions over strings; sanitize-html is heavy, so pages should load
 * this module lazily.
 */
import sanitizeHtml from 'sanitize-html';
import { decodeEntitiesInText, encodeHtmlEntities } from './entities';
import { imageAddress, imageSrcset } from '../links/links';

export const richTextTags = [
	'p',
	'br',
	'strong',
	'em',
	's',
	'mark',
	'blockquote',
	'ul',
	'ol',
	'li',
	'a',
	'table',
	'tbody',
	'tr',
	'td',
	'th',
	'thead',
	'colgroup',
	'caption',
	'h1',
	'h2',
	'h3',
	'h4',
	'h5',
	'h6',
	'figure',
	'img',
	'figcaption',
	'span',
	'div'
];

export const embedDataAttributeNames = [
	'data-embed',
	'data-embed-id',
	'data-embed-hash',
	'data-embed-start',
	'data-embed-thumbnail',
	'data-embed-title',
	'data-embed-text'
];

const headingAttributes = ['class'];

const richTextAttributes: Record<string, string[]> = {
	a: ['href', 'target', 'rel', 'class'],
	p: headingAttributes,
	h1: headingAttributes,
	h2: headingAttributes,
	h3: headingAttributes,
	h4: headingAttributes,
	h5: headingAttributes,
	h6: headingAttributes,
	figure: ['data-media-id', 'data-size'],
	img: ['src', 'srcset', 'alt', 'title', 'width', 'height', 'loading'],
	span: ['data-media-id'],
	div: embedDataAttributeNames
};

export const allowedUrlSchemes = ['http', 'https', 'mailto'];

// Elements whose content is code or markup, never prose: dropped with their
// text, so a removed script never leaves its source behind as visible words.
const codeTags = ['script', 'style', 'textarea', 'option', 'noscript', 'template', 'iframe', 'object', 'xmp'];

const strictBase: sanitizeHtml.IOptions = {
	allowedSchemes: allowedUrlSchemes,
	allowedSchemesByTag: {},
	allowedSchemesAppliedToAttributes: ['href', 'src', 'cite'],
	allowProtocolRelative: false,
	allowVulnerableTags: false,
	disallowedTagsMode: 'discard',
	nonTextTags: codeTags
};

export type ButtonVariant = 'primary' | 'secondary';
const buttonClass = 'rich-text-button';
const buttonVariants: readonly ButtonVariant[] = ['primary', 'secondary'];

export function richTextButtonClass(variant: ButtonVariant): string {
	return `${buttonClass} ${buttonClass}--${variant}`;
}

/** A link keeps a class only as a button with exactly one variant. */
function buttonClassOf(classAttribute: string | undefined): string | null {
	const classes = new Set((classAttribute ?? '').split(/\s+/).filter(Boolean));
	if (!classes.has(buttonClass)) return null;
	const variants = buttonVariants.filter((variant) => classes.has(`${buttonClass}--${variant}`));
	return variants.length === 1 ? richTextButtonClass(variants[0]) : null;
}

function transformLink(tagName: string, attribs: sanitizeHtml.Attributes): sanitizeHtml.Tag {
	// Rebuilt in a fixed order, so cleaning clean output gives the same text.
	const { class: classAttribute, target: _target, rel: _rel, ...rest } = attribs;
	const button = buttonClassOf(classAttribute);
	return {
		tagName,
		attribs: {
			...rest,
			...(button ? { class: button } : {}),
			target: '_blank',
			rel: 'noopener noreferrer nofollow'
		}
	};
}

export interface ResolvedMedia {
	src: string;
	srcset?: string | null;
}
export type MediaResolver = (mediaId: string) => ResolvedMedia | null | undefined;

/**
 * Cleans rich text to the allowed tags, attributes and URL schemes. Returns ""
 * for empty or non-text input. With `resolveMedia`, an image inside a figure
 * takes its address from the figure's media id.
 */
/** An image's own addresses, kept only on the hosts images may come from (no remote load elsewhere). */
function withAllowedImageAddresses(attribs: sanitizeHtml.Attributes): sanitizeHtml.Attributes {
	const { src, srcset, ...rest } = attribs;
	const allowedSrc = src === undefined ? undefined : imageAddress(src);
	const allowedSrcset = srcset === undefined ? '' : imageSrcset(srcset);
	return { ...rest, ...(allowedSrc ? { src: allowedSrc } : {}), ...(allowedSrcset ? { srcset: allowedSrcset } : {}) };
}

export function sanitizeRichText(html: unknown, resolveMedia?: MediaResolver): string {
	if (typeof html !== 'string' || html === '') return '';
	// The media id of each open figure, innermost last.
	const openFigures: (string | undefined)[] = [];
	const options: sanitizeHtml.IOptions = {
		...strictBase,
		allowedTags: richTextTags,
		allowedAttributes: richTextAttributes,
		transformTags: {
			a: transformLink,
			img: (tagName, attribs) => {
				const mediaId = openFigures.at(-1);
				const resolved = mediaId && resolveMedia ? resolveMedia(mediaId) : null;
				if (!resolved) return { tagName, attribs: withAllowedImageAddresses(attribs) };
				const { srcset: _ignored, ...rest } = attribs;
				return {
					tagName,
					attribs: { ...rest, src: resolved.src, ...(resolved.srcset ? { srcset: resolved.srcset } : {}) }
				};
			}
		},
		onOpenTag: (name, attribs) => {
			if (name === 'figure') openFigures.push(attribs['data-media-id'] || undefined);
		},
		onCloseTag: (name) => {
			if (name === 'figure') openFigures.pop();
		}
	};
	return sanitizeHtml(html, options);
}

// Text is kept as written while tags are removed, then decoded in one pass:
// letting the parser decode would also expand references written without a
// semicolon, turning "?a=1&notify=2" into "?a=1¬ify=2".
const noTags: sanitizeHtml.IOptions = {
	...strictBase,
	allowedTags: [],
	allowedAttributes: {},
	parser: { decodeEntities: false }
};

/** The plain text of some HTML: tags removed, references decoded, code dropped. */
export function stripTags(html: unknown): string {
	if (typeof html !== 'string' || html === '') return '';
	return decodeEntitiesInText(sanitizeHtml(html, noTags));
}

/**
 * A field meant as plain text: unchanged when it holds no markup, so an
 * address or a literal "&amp;" survives; otherwise its text without tags.
 */
export function plainTextOf(text: string): string {
	return containsHtmlTag(text) ? stripTags(text) : text;
}

/** Whether a text holds anything that HTML would read as a tag or comment. */
export function containsHtmlTag(text: string): boolean {
	return /<\/?[a-zA-Z][^>]*>|<!--/.test(text);
}

const headingStart = /^\s*<h[1-3](?=[\s/>])/i;
const strongOnly: sanitizeHtml.IOptions = { ...strictBase, allowedTags: ['strong'], allowedAttributes: {} };

/**
 * A headline written as an h1–h3 keeps only its strong tags; any other text is
 * treated as plain text and encoded.
 */
export function sanitizeHeadlineHtml(text: unknown): string {
	if (typeof text !== 'string' || text === '') return '';
	if (headingStart.test(text)) return sanitizeHtml(text, strongOnly);
	return encodeHtmlEntities(text, { useNamedReferences: true });
}

/** The visible text of a headline, trimmed. */
export function headlineText(text: unknown): string {
	return stripTags(sanitizeHeadlineHtml(text)).trim();
}

export interface TextRun {
	text: string;
	bold?: boolean;
	italic?: boolean;
	strike?: boolean;
	highlight?: boolean;
	heading?: number;
	link?: string;
	mediaId?: string;
}

const lineTags = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'blockquote', 'li', 'tr', 'figure']);
const voidTags = new Set(['br', 'img']);
const embedFallbackTitle = 'Embedded content — view the original story';

function readAttributes(source: string): Record<string, string> {
	const attributes: Record<string, string> = {};
	for (const match of source.matchAll(/([a-zA-Z0-9-]+)="([^"]*)"/g)) {
		attributes[match[1]] = decodeEntitiesInText(match[2]);
	}
	return attributes;
}

interface OpenElement {
	name: string;
	attributes: Record<string, string>;
}

function flagsOf(open: OpenElement[]): Omit<TextRun, 'text'> {
	const flags: Omit<TextRun, 'text'> = {};
	for (const element of open) {
		if (element.name === 'strong') flags.bold = true;
		else if (element.name === 'em') flags.italic = true;
		else if (element.name === 's') flags.strike = true;
		else if (element.name === 'mark') flags.highlight = true;
		else if (/^h[1-6]$/.test(element.name)) flags.heading = Number(element.name[1]);
		else if (element.name === 'a') {
			const href = element.attributes.href ?? '';
			if (/^(https?|mailto):/i.test(href)) flags.link = href;
		}
	}
	return flags;
}

function sameFlags(a: TextRun, b: TextRun): boolean {
	const keys: (keyof TextRun)[] = ['bold', 'italic', 'strike', 'highlight', 'heading', 'link'];
	return keys.every((key) => a[key] === b[key]);
}

/**
 * Turns rich text into formatted runs: block elements start and end lines,
 * list items get a bullet, media and embeds leave markers. Input is sanitised
 * first, so the walk only meets well-formed markup.
 */
export function richTextRuns(html: unknown): TextRun[] {
	const clean = sanitizeRichText(html);
	const runs: TextRun[] = [];
	const open: OpenElement[] = [];
	const newline = () => {
		const last = runs.at(-1);
		if (last && !last.text.endsWith('\n')) runs.push({ text: '\n' });
	};
	for (const token of clean.matchAll(/<(\/?)([a-zA-Z0-9]+)([^>]*)>|([^<]+)/g)) {
		const [, closing, rawName, attributeSource, text] = token;
		if (text !== undefined) {
			runs.push({ text: decodeEntitiesInText(text), ...flagsOf(open) });
			continue;
		}
		const name = rawName.toLowerCase();
		if (closing) {
			const index = open.map((element) => element.name).lastIndexOf(name);
			if (index >= 0) open.splice(index);
			if (lineTags.has(name)) newline();
			continue;
		}
		const attributes = readAttributes(attributeSource);
		if (lineTags.has(name)) newline();
		if (name === 'br') runs.push({ text: '\n' });
		if (name === 'li') runs.push({ text: '• ' });
		if ((name === 'figure' || name === 'span') && attributes['data-media-id']) {
			runs.push({ text: '', mediaId: attributes['data-media-id'] });
		}
		if (name === 'div' && attributes['data-embed'] !== undefined) {
			newline();
			runs.push({ text: attributes['data-embed-title'] || embedFallbackTitle });
			runs.push({ text: '\n' });
		}
		if (!voidTags.has(name) && !attributeSource.trimEnd().endsWith('/')) open.push({ name, attributes });
	}
	while (runs.length && /^\n+$/.test(runs.at(-1)!.text) && !runs.at(-1)!.mediaId) runs.pop();
	const joined: TextRun[] = [];
	for (const run of runs) {
		const last = joined.at(-1);
		if (last && last.mediaId === undefined && run.mediaId === undefined && sameFlags(last, run)) {
			last.text += run.text;
		} else {
			joined.push({ ...run });
		}
	}
	return joined;
}
