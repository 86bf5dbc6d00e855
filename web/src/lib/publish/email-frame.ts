// The newsletter e-mail as the preview frame shows it. The e-mail is the service's HTML,
// written by whoever composed the newsletter: an image it names on any other host would
// tell that host who looked at the preview, and when. The frame's document therefore
// carries a content policy of its own that lets images come only from where the page's
// images may come from (the service's media and storage origins, the embed providers'
// image hosts) or from data: addresses. Other kinds of content are left to the frame's
// sandbox and the page's own policy. Pure.

import { encodeHtmlEntities } from '$lib/content/entities';

// A doctype, and any white space or comments before it, stays first: a document with
// anything in front of its doctype is drawn in quirks mode.
const leadingDoctype = /^(?:\s|<!--[\s\S]*?-->)*<!doctype[^>]*>/i;

/**
 * The e-mail's HTML with a policy element in front of everything else it holds (after its
 * doctype), so the parser puts the element into the head and it governs every image the
 * e-mail loads, its style sheets' background images included.
 */
export function framedEmailHtml(html: string, imageSources: readonly string[]): string {
	const policy = ['img-src', 'data:', ...imageSources].join(' ');
	const element = `<meta http-equiv="Content-Security-Policy" content="${encodeHtmlEntities(policy, { useNamedReferences: true })}">`;
	const doctype = leadingDoctype.exec(html)?.[0] ?? '';
	return `${doctype}${element}${html.slice(doctype.length)}`;
}
