// The newsletter e-mail as the preview frame shows it. The e-mail is the service's HTML,
// written by whoever composed the newsletter: anything it loads from another host (an
// image, a font, a style sheet) would tell that host who looked at the preview, and when.
// The frame's document therefore carries a content policy of its own that loads nothing
// but images from where the page's images may come from (the service's media and storage
// origins, the embed providers' image hosts) and data: addresses; the e-mail's own inline
// styles still apply. Scripts are also kept out by the frame's sandbox. Frames, objects
// and embeds are taken out of the e-mail before it is framed: the policy refuses what they
// would show, but the engine opens a connection to their host before it asks the policy.
// Pure apart from the HTML parser it is given (the page's own by default).

import { encodeHtmlEntities } from '$lib/content/entities';

// A doctype stays first only where the parser would still take it as the document's: after
// nothing but HTML white space (tab, line feed, form feed, carriage return, space). Anything
// else in front of it (a no-break space, a vertical tab, an ideographic space, a comment,
// which "<!-->" closes at once) would either put the policy after content the parser has
// already placed in the body, where a policy element counts for nothing, or hide where the
// doctype really stands; the policy then goes first and the e-mail is drawn in quirks mode.
const leadingDoctype = /^[\t\n\f\r ]*<!doctype[^>]*>/i;

/** The frame's policy: nothing loads but images from `imageSources` and data: addresses; inline styles apply. */
function framePolicy(imageSources: readonly string[]): string {
	return ["default-src 'none'", "style-src 'unsafe-inline'", ['img-src', 'data:', ...imageSources].join(' ')].join('; ');
}

/** Elements that load another document or a plug-in from an address of the e-mail's own. */
const embeddingElements = 'iframe, frame, object, embed';

/** Reads HTML as the frame will: the page's own parser, with no script run. */
export type HtmlParser = (html: string) => Document;

const pageParser: HtmlParser = (html) => new DOMParser().parseFromString(html, 'text/html');

/**
 * The e-mail without its frames, objects and embeds as the frame's parser reads it (foreign
 * content included, such as an embed that ends an svg): the e-mail as it was when it holds
 * none, else the rest of it as parsed, with a doctype that stood at its start.
 */
export function withoutEmbeddedDocuments(html: string, parse: HtmlParser = pageParser): string {
	const parsed = parse(html);
	const found = parsed.querySelectorAll(embeddingElements);
	if (found.length === 0) return html;
	for (const element of found) element.remove();
	const rest = `${leadingDoctype.exec(html)?.[0] ?? ''}${parsed.documentElement.outerHTML}`;
	// Written out again, some markup parses into elements it did not hold: an e-mail that
	// would still load something so is not shown at all.
	return parse(rest).querySelector(embeddingElements) ? '' : rest;
}

/**
 * The e-mail's HTML, without its frames, objects and embeds, with a policy element in front
 * of everything else it holds (after a doctype that stands at its start), so the parser puts
 * the element into the head and it governs every load of the e-mail, its style sheets'
 * background images included.
 */
export function framedEmailHtml(html: string, imageSources: readonly string[], parse: HtmlParser = pageParser): string {
	const element = `<meta http-equiv="Content-Security-Policy" content="${encodeHtmlEntities(framePolicy(imageSources), { useNamedReferences: true })}">`;
	const email = withoutEmbeddedDocuments(html, parse);
	const doctype = leadingDoctype.exec(email)?.[0] ?? '';
	return `${doctype}${element}${email.slice(doctype.length)}`;
}
