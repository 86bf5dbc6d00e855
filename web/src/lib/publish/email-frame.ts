// The newsletter e-mail as the preview frame shows it. The e-mail is the service's HTML,
// written by whoever composed the newsletter: anything it loads from another host (an
// image, a font, a style sheet) would tell that host who looked at the preview, and when.
// The frame's document therefore carries a content policy of its own that loads nothing
// but images from where the page's images may come from (the service's media and storage
// origins, the embed providers' image hosts) and data: addresses; the e-mail's own inline
// styles still apply. Scripts are also kept out by the frame's sandbox. Pure.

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

/**
 * The e-mail's HTML with a policy element in front of everything else it holds (after a
 * doctype that stands at its start), so the parser puts the element into the head and it
 * governs every load of the e-mail, its style sheets' background images included.
 */
export function framedEmailHtml(html: string, imageSources: readonly string[]): string {
	const element = `<meta http-equiv="Content-Security-Policy" content="${encodeHtmlEntities(framePolicy(imageSources), { useNamedReferences: true })}">`;
	const doctype = leadingDoctype.exec(html)?.[0] ?? '';
	return `${doctype}${element}${html.slice(doctype.length)}`;
}
