// A story's newsletter as the stand-in writes it: the e-mail the publish dialog previews
// (GET /api/stack/{id}/newsletter-preview, with a script and a link, for checking that the
// preview is inert) and the web application's newsletter view, which the editors'
// Newsletter button opens at "{stack path}/newsletter" on the application's origin. A build
// against the stand-in names the stand-in's API origin as the application's (tools/run.sh,
// content-policy.js), so the button opens this page without the internet. Pure over the
// state; the API server calls `newsletterViewRequest` for every GET of a path that ends in
// "/newsletter" outside "/api/", "/fonts/" and "/site/".

import { encodeHtmlEntities as escaped } from '../src/lib/content/entities';
import type { Reply } from './http-kit';
import { listedTitle } from './listings';
import { htmlPage, pageNotFound } from './public-site';
import type { ServiceRecord, ServiceState } from './state';
import { storyParagraphs } from './story-text';

/** How many of the story's paragraphs the newsletter shows before "Read the whole story". */
const newsletterParagraphCount = 3;

/** The paragraphs the newsletter shows: the story's first ones after its title, or a placeholder. */
function newsletterParagraphs(stack: ServiceRecord): string[] {
	const paragraphs = storyParagraphs(stack)
		.filter((paragraph) => paragraph !== listedTitle(stack))
		.slice(0, newsletterParagraphCount);
	return paragraphs.length > 0 ? paragraphs : ['Placeholder from the local stand-in: this story has no text yet.'];
}

/** Where "Read the whole story" leads: the story's own web address, else one on the reserved test domain. */
function readOnAddress(stack: ServiceRecord): string {
	return typeof stack.url === 'string' && /^https?:\/\//.test(stack.url) ? stack.url : `https://example.test/${encodeURIComponent(stack.id)}`;
}

/** The whole e-mail document of the newsletter's preview, from `sender`. */
export function newsletterEmailHtml(stack: ServiceRecord, sender: string): string {
	const title = escaped(listedTitle(stack) || 'Untitled');
	const body = newsletterParagraphs(stack)
		.map((paragraph) => `<p style="font-size:16px;line-height:1.6">${escaped(paragraph)}</p>`)
		.join('\n');
	return `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head>
<body style="margin:0;font-family:Georgia,serif;background:#faf7f2;color:#222">
<div style="max-width:560px;margin:0 auto;padding:28px 24px">
<p style="font:12px sans-serif;letter-spacing:.08em;text-transform:uppercase;color:#999">${escaped(sender)} · Newsletter</p>
<h1 style="font-size:28px;line-height:1.2;margin:8px 0 16px">${title}</h1>
${body}
<p><a id="read-on" href="${escaped(readOnAddress(stack))}" target="_blank" style="color:#1c7ed6">Read the whole story</a></p>
</div>
<script>window.parent && window.parent.postMessage('preview-script-ran', '*'); document.title = 'script ran';</script>
</body></html>`;
}

const changedAt = (stack: ServiceRecord): number => {
	const at = typeof stack.updatedAt === 'number' ? stack.updatedAt : Date.parse(String(stack.updatedAt ?? ''));
	return Number.isFinite(at) ? at : 0;
};

/**
 * The newsletter view of the stack at the path before "/newsletter": its sender, title and
 * first paragraphs, and the way on to the story, whatever its state (the demo's content).
 * A path names a stack within its account only; where two accounts have a stack there, the
 * one changed last is shown.
 */
export function newsletterViewRequest(state: ServiceState, method: string, path: string): Reply {
	if (method !== 'GET') return { status: 405, headers: { Allow: 'GET' }, raw: '', contentType: 'text/plain; charset=utf-8' };
	let stackPath: string;
	try {
		stackPath = decodeURIComponent(path.slice(0, -'/newsletter'.length)).replace(/\/+$/, '');
	} catch {
		return pageNotFound('There is no newsletter at this address.');
	}
	const [stack] = [...state.collection('stack').values()]
		.filter((record) => stackPath !== '' && record.path === stackPath && (record.expiresAt ?? null) === null)
		.sort((a, b) => changedAt(b) - changedAt(a));
	if (!stack) return pageNotFound('There is no newsletter at this address.');
	const owner = state.collection('account').get(String(stack.uid));
	const sender = String(owner?.name ?? owner?.username ?? 'Nimbra');
	const title = listedTitle(stack) || 'Untitled';
	return htmlPage(
		200,
		`${title} · Newsletter`,
		[
			'<p class="preview" role="note">The newsletter view, served by the local stand-in of the service.</p>',
			`<p class="site">${escaped(sender)} · Newsletter</p>`,
			`<h1>${escaped(title)}</h1>`,
			...newsletterParagraphs(stack).map((paragraph) => `<p>${escaped(paragraph)}</p>`),
			`<p><a href="${escaped(readOnAddress(stack))}">Read the whole story</a></p>`
		].join('\n')
	);
}
