/**
 * The two nodes an article story's body may hold beside text: `figure` (a photo of the
 * story with its size and caption) and `embed` (a provider's video or post). Both are
 * block atoms. What they read from pasted or stored HTML passes the rich-text
 * sanitiser's rules first, and their views are built only from validated values: a
 * figure's image never takes an address the sanitiser would drop, and an embed shows
 * only what the embed renderer makes of properties that validate. Page thread only.
 */
import { Node, mergeAttributes } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import type { NodeViewRendererProps } from '@tiptap/core';
import { embedDataAttributes, embedFromProperties } from '$lib/content/embeds';
import { renderEmbed } from '$lib/content/render-html';
import { sanitizeRichText } from '$lib/content/rich-text';
import { renditionSrcset, imageFormatOrder, type RenditionMedia } from '$lib/boards/renditions';

export type FigureSize = 'full' | 'wide';

export interface FigureAttributes {
	mediaId: string | null;
	src: string | null;
	srcset: string | null;
	alt: string;
	caption: string;
	size: FigureSize;
}

export interface EmbedAttributes {
	embedProvider: string | null;
	embedId: string | null;
	embedHash: string | null;
	embedStart: string | number | null;
	embedThumbnailUrl: string | null;
	embedTitle: string | null;
	embedText: string | null;
}

/** Any size but "wide" reads as "full". */
export function figureSize(value: unknown): FigureSize {
	return value === 'wide' ? 'wide' : 'full';
}

/** The figure attributes of a media record: the largest address of the first format it has. */
export function figureFromMedia(
	media: RenditionMedia & { id: string },
	extra: Partial<Pick<FigureAttributes, 'alt' | 'caption' | 'size'>> = {}
): FigureAttributes {
	const formats = media.formats ?? {};
	const name = imageFormatOrder.find((candidate) => formats[candidate]);
	const format = name ? formats[name] : undefined;
	const widths = (format?.widths ?? []).filter((width) => format?.urls?.[String(width)]);
	const largest = widths.length ? Math.max(...widths) : null;
	return {
		mediaId: media.id,
		src: largest !== null ? (format!.urls![String(largest)] ?? null) : null,
		srcset: name ? renditionSrcset(media) || null : null,
		alt: extra.alt ?? '',
		caption: extra.caption ?? '',
		size: figureSize(extra.size)
	};
}

/**
 * What a figure element holds once the sanitiser has had its say: its media id, size,
 * the image's address, srcset and alt, and the caption's text. Event handlers, foreign
 * schemes and unknown attributes are gone before anything is read.
 */
export function readFigureElement(element: HTMLElement): FigureAttributes | false {
	const holder = element.ownerDocument.createElement('div');
	holder.innerHTML = sanitizeRichText(element.outerHTML);
	const figure = holder.querySelector('figure');
	const mediaId = figure?.getAttribute('data-media-id');
	if (!figure || !mediaId) return false;
	const image = figure.querySelector('img');
	return {
		mediaId,
		src: image?.getAttribute('src') || null,
		srcset: image?.getAttribute('srcset') || null,
		alt: image?.getAttribute('alt') ?? '',
		caption: figure.querySelector('figcaption')?.textContent ?? '',
		size: figureSize(figure.getAttribute('data-size'))
	};
}

const embedAttributeNames: ReadonlyArray<[keyof EmbedAttributes, string]> = [
	['embedProvider', 'data-embed'],
	['embedId', 'data-embed-id'],
	['embedHash', 'data-embed-hash'],
	['embedStart', 'data-embed-start'],
	['embedThumbnailUrl', 'data-embed-thumbnail'],
	['embedTitle', 'data-embed-title'],
	['embedText', 'data-embed-text']
];

export interface FigureOptions {
	/** The media record's addresses when the interface has it. */
	resolveMedia: (mediaId: string) => { src: string; srcset?: string | null } | null;
}

declare module '@tiptap/core' {
	interface Commands<ReturnType> {
		figure: { setFigure: (attributes: Partial<FigureAttributes>) => ReturnType };
		embed: { setEmbed: (attributes: Partial<EmbedAttributes>) => ReturnType };
	}
}

function button(document: Document, label: string, onpress: () => void): HTMLButtonElement {
	const element = document.createElement('button');
	element.type = 'button';
	element.textContent = label;
	element.addEventListener('click', (event) => {
		event.preventDefault();
		onpress();
	});
	return element;
}

/** A figure view: the image, the two size buttons and the caption input, written into the node at once. */
function figureView(props: NodeViewRendererProps, options: FigureOptions) {
	const document = props.view.dom.ownerDocument;
	let node = props.node as ProseMirrorNode;
	const dom = document.createElement('figure');
	dom.className = 'article-figure';
	dom.contentEditable = 'false';
	const image = document.createElement('img');
	image.draggable = false;
	const tools = document.createElement('div');
	tools.className = 'article-figure-tools';
	const caption = document.createElement('input');
	caption.type = 'text';
	caption.className = 'article-figure-caption';
	caption.placeholder = 'Add a caption...';
	caption.setAttribute('aria-label', 'Caption');

	const write = (attributes: Partial<FigureAttributes>) => {
		const at = typeof props.getPos === 'function' ? props.getPos() : undefined;
		if (typeof at !== 'number') return;
		props.view.dispatch(props.view.state.tr.setNodeMarkup(at, undefined, { ...node.attrs, ...attributes }));
	};
	const full = button(document, 'Full width', () => write({ size: 'full' }));
	const wide = button(document, 'Wide', () => write({ size: 'wide' }));
	tools.append(full, wide);
	caption.addEventListener('input', () => write({ caption: caption.value }));
	dom.append(image, tools, caption);

	const render = () => {
		const attrs = node.attrs as FigureAttributes;
		const stored = attrs.mediaId ? options.resolveMedia(attrs.mediaId) : null;
		// Stored addresses went through the sanitiser when parsed; the record's are our own.
		const src = stored?.src ?? attrs.src ?? '';
		const srcset = stored ? (stored.srcset ?? '') : (attrs.srcset ?? '');
		if (image.getAttribute('src') !== src) image.setAttribute('src', src);
		if (srcset) image.setAttribute('srcset', srcset);
		else image.removeAttribute('srcset');
		image.alt = attrs.alt ?? '';
		const size = figureSize(attrs.size);
		dom.dataset.size = size;
		full.setAttribute('aria-pressed', String(size === 'full'));
		wide.setAttribute('aria-pressed', String(size === 'wide'));
		if (document.activeElement !== caption) caption.value = attrs.caption ?? '';
	};
	render();

	return {
		dom,
		update(next: ProseMirrorNode) {
			if (next.type !== node.type) return false;
			node = next;
			render();
			return true;
		},
		// The buttons and the caption are the view's own; the editor must not take their events.
		stopEvent: (event: Event) => event.target instanceof Element && event.target !== dom && dom.contains(event.target) && !(event.target instanceof HTMLImageElement),
		ignoreMutation: () => true
	};
}

export const Figure = Node.create<FigureOptions>({
	name: 'figure',
	group: 'block',
	atom: true,
	draggable: true,
	addOptions: () => ({ resolveMedia: () => null }),
	addAttributes: () => ({
		mediaId: { default: null },
		src: { default: null },
		srcset: { default: null },
		alt: { default: '' },
		caption: { default: '' },
		size: { default: 'full' }
	}),
	parseHTML: () => [{ tag: 'figure[data-media-id]', getAttrs: (element) => readFigureElement(element as HTMLElement) }],
	renderHTML: ({ node }) => {
		const attrs = node.attrs as FigureAttributes;
		const image: Record<string, string> = {};
		if (attrs.src) image.src = attrs.src;
		if (attrs.srcset) image.srcset = attrs.srcset;
		if (attrs.alt) image.alt = attrs.alt;
		return [
			'figure',
			{ 'data-media-id': attrs.mediaId ?? '', 'data-size': figureSize(attrs.size) },
			['img', image],
			['figcaption', {}, attrs.caption ?? '']
		];
	},
	addNodeView() {
		return (props) => figureView(props, this.options);
	},
	addCommands: () => ({
		setFigure:
			(attributes) =>
			({ commands }) =>
				commands.insertContent({ type: 'figure', attrs: { ...attributes, size: figureSize(attributes.size) } })
	})
});

/** Embed attributes read from a `div[data-embed]`, every value through the sanitiser's attribute list. */
export function readEmbedElement(element: HTMLElement): EmbedAttributes | false {
	const holder = element.ownerDocument.createElement('div');
	holder.innerHTML = sanitizeRichText((element.cloneNode(false) as HTMLElement).outerHTML);
	const clean = holder.querySelector('div[data-embed]');
	if (!clean) return false;
	const attributes = {} as EmbedAttributes;
	for (const [name, attribute] of embedAttributeNames) attributes[name] = clean.getAttribute(attribute);
	return attributes;
}

/** The embed properties the attributes hold, without empty ones. */
export function embedPropertiesOf(attributes: Partial<EmbedAttributes>): Record<string, unknown> {
	const properties: Record<string, unknown> = {};
	for (const [name] of embedAttributeNames) {
		const value = attributes[name];
		if (value === null || value === undefined || value === '') continue;
		properties[name] = name === 'embedStart' && typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : value;
	}
	return properties;
}

export const Embed = Node.create({
	name: 'embed',
	group: 'block',
	atom: true,
	draggable: true,
	addAttributes: () => Object.fromEntries(embedAttributeNames.map(([name]) => [name, { default: null }])),
	parseHTML: () => [{ tag: 'div[data-embed]', getAttrs: (element) => readEmbedElement(element as HTMLElement) }],
	renderHTML: ({ node }) => ['div', mergeAttributes(embedDataAttributes(embedPropertiesOf(node.attrs as EmbedAttributes)))],
	addNodeView() {
		return ({ node, view }) => {
			const dom = view.dom.ownerDocument.createElement('div');
			dom.className = 'article-embed';
			dom.contentEditable = 'false';
			const show = (current: ProseMirrorNode) => {
				// Only validated properties reach the renderer; anything else shows empty.
				const properties = embedPropertiesOf(current.attrs as EmbedAttributes);
				dom.innerHTML = embedFromProperties(properties) ? renderEmbed(properties) : '';
			};
			show(node);
			return {
				dom,
				update(next: ProseMirrorNode) {
					if (next.type.name !== 'embed') return false;
					show(next);
					return true;
				},
				ignoreMutation: () => true
			};
		};
	},
	addCommands: () => ({
		setEmbed:
			(attributes) =>
			({ commands }) =>
				commands.insertContent({ type: 'embed', attrs: attributes })
	})
});
