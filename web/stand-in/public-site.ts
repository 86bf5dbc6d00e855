// The accounts' public sites, as simple pages on the API origin under "/site/{username}",
// so that the addresses the demo's records carry (`siteAddress`, `publicAddress`) open
// something without the internet: a story's "View Mode", "Visit site", a shared link.
//   GET /site/{username}          the site: its published public stories and pages
//   GET /site/{username}{path}    the stack at that path: its title, facts, texts and photos
// A stack shows once it is published and public or unlisted; `draft=1` (the editors' View
// Mode) shows its draft whatever its state, marked as a preview. Everything written is
// escaped, and the pages load nothing but the stand-in's own renditions (the newsletter
// view, newsletter.ts, is such a page too). Pure over the state; the API server calls it
// for every GET under "/site/".

import { encodeHtmlEntities as escaped } from '../src/lib/content/entities';
import type { Reply } from './http-kit';
import { jpegRendition, listedPictures, listedState, listedTitle } from './listings';
import type { ServiceRecord, ServiceState } from './state';
import { storyItems } from './story-text';

/** The rendition widths a page shows a photo at: wide enough for a reading column. */
const pagePhotoWidths = ['1280', '960', '1920'];
const readableVisibilities = new Set(['public', 'unlisted']);

/** A page of the stand-in's own: escaped text in a reading column, loading nothing but its renditions. */
export function htmlPage(status: number, title: string, body: string): Reply {
	return {
		status,
		contentType: 'text/html; charset=utf-8',
		headers: { 'Content-Security-Policy': "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'", 'X-Content-Type-Options': 'nosniff' },
		raw: `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>${escaped(title)}</title>
<style>body{margin:0;font:18px/1.6 Georgia,serif;color:#1c1c1c;background:#faf8f4}main{max-width:720px;margin:0 auto;padding:40px 24px 80px}
h1{font-size:40px;line-height:1.15;margin:0 0 12px}.facts,.site{font:13px/1.4 sans-serif;letter-spacing:.06em;text-transform:uppercase;color:#777}
.preview{font:14px/1.4 sans-serif;background:#fff3cd;border:1px solid #e6c96b;padding:10px 14px;border-radius:6px;margin-bottom:28px}
img{display:block;width:100%;height:auto;margin:28px 0;border-radius:4px}a{color:#1c5fd6}li{margin:6px 0}</style></head>
<body><main>${body}</main></body></html>`
	};
}

export const pageNotFound = (text: string) => htmlPage(404, 'Not found', `<h1>Not found</h1><p>${escaped(text)}</p>`);

const isLive = (stack: ServiceRecord, now: number) => listedState(stack, now) === 'published' && readableVisibilities.has(String(stack.visibility));

/** The site's front: the account's published public stories and pages, newest first, each a link to its page. */
function sitePage(state: ServiceState, account: ServiceRecord, now: number): Reply {
	const live = [...state.collection('stack').values()]
		.filter((stack) => stack.uid === account.id && (stack.type === 'story' || stack.type === 'page') && (stack.expiresAt ?? null) === null && isLive(stack, now))
		.filter((stack) => typeof stack.path === 'string' && stack.path.startsWith('/'))
		.sort((a, b) => String(b.publishedAt ?? '').localeCompare(String(a.publishedAt ?? '')));
	const base = `/site/${encodeURIComponent(String(account.username))}`;
	const entries = live.map((stack) => `<li><a href="${escaped(base + String(stack.path))}">${escaped(listedTitle(stack) || 'Untitled')}</a></li>`).join('');
	const name = String(account.name ?? account.username);
	return htmlPage(200, name, `<p class="site">${escaped(name)}</p><h1>${escaped(name)}</h1>${entries ? `<ul>${entries}</ul>` : '<p>Nothing published yet.</p>'}`);
}

/** A stack's page: a preview banner for a draft, its facts, title, picture, texts and photos. */
function stackPage(state: ServiceState, account: ServiceRecord, stack: ServiceRecord, preview: boolean): Reply {
	const title = listedTitle(stack) || 'Untitled';
	const facts = (stack.contentDraft as { facts?: unknown } | null)?.facts;
	const factLine = Array.isArray(facts) ? facts.filter((fact): fact is string => typeof fact === 'string' && fact.trim() !== '').join(' · ') : '';
	const picture = listedPictures(state, stack);
	const cover = picture.coverImageUrl ?? picture.thumbnailUrl;
	const seen = new Set<string>();
	const parts = storyItems(stack).flatMap((item) => {
		if (item.kind === 'text') return item.text === title ? [] : [`<p>${escaped(item.text)}</p>`];
		if (seen.has(item.mediaId)) return [];
		seen.add(item.mediaId);
		const url = jpegRendition(state, stack.uid, item.mediaId, pagePhotoWidths);
		return url ? [`<img src="${escaped(url)}" alt="">`] : [];
	});
	const hasPhoto = parts.some((part) => part.startsWith('<img'));
	return htmlPage(
		200,
		title,
		[
			preview ? '<p class="preview" role="note">Preview of unpublished changes, served by the local stand-in of the service.</p>' : '',
			`<p class="site">${escaped(String(account.name ?? account.username))}</p>`,
			factLine ? `<p class="facts">${escaped(factLine)}</p>` : '',
			`<h1>${escaped(title)}</h1>`,
			cover && !hasPhoto ? `<img src="${escaped(cover)}" alt="">` : '',
			...parts
		].join('\n')
	);
}

/** The answer to a request under "/site/"; `path` starts with "/site/". */
export function siteRequest(state: ServiceState, method: string, path: string, query: URLSearchParams, now = Date.now()): Reply {
	if (method !== 'GET') return { status: 405, headers: { Allow: 'GET' }, raw: '', contentType: 'text/plain; charset=utf-8' };
	const match = /^\/site\/([^/]+)(\/.*)?$/.exec(path);
	if (!match) return pageNotFound('No such site.');
	let username: string;
	try {
		username = decodeURIComponent(match[1]);
	} catch {
		return pageNotFound('No such site.');
	}
	const account = [...state.collection('account').values()].find((record) => record.username === username);
	if (!account) return pageNotFound('No such site.');
	let stackPath: string;
	try {
		stackPath = decodeURIComponent(match[2] ?? '').replace(/\/+$/, '');
	} catch {
		return pageNotFound('Nothing is published at this address.');
	}
	if (stackPath === '') return sitePage(state, account, now);
	const stack = [...state.collection('stack').values()].find(
		(record) => record.uid === account.id && record.path === stackPath && (record.expiresAt ?? null) === null
	);
	if (!stack) return pageNotFound('Nothing is published at this address.');
	const preview = query.get('draft') === '1';
	if (!preview && !isLive(stack, now)) return pageNotFound('Nothing is published at this address yet.');
	return stackPage(state, account, stack, preview);
}
