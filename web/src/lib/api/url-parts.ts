// Building request paths and query strings. Every id or name placed in a path goes
// through `pathSegment`, so a "/" or "?" in a value can never reach another route.

/** One URL-encoded path segment. */
export function pathSegment(value: string | number): string {
	return encodeURIComponent(String(value));
}

export type QueryValue = string | number | boolean | null | undefined;

/**
 * A query string ("?a=1&b=2", or "" when nothing is left) from the given entries in
 * order. Undefined, null and "" are dropped unless listed in `keepEmpty`.
 */
export function queryString(params: Record<string, QueryValue>, keepEmpty: readonly string[] = []): string {
	const search = new URLSearchParams();
	for (const [key, value] of Object.entries(params)) {
		const empty = value === undefined || value === null || value === '';
		if (empty && !keepEmpty.includes(key)) continue;
		search.append(key, empty ? '' : String(value));
	}
	const text = search.toString();
	return text === '' ? '' : `?${text}`;
}

/** Ids joined for `?ids=`: each id encoded, the "," separators left as they are. */
export function idList(ids: readonly string[]): string {
	return ids.map((id) => encodeURIComponent(id)).join(',');
}

/** The origin of an absolute http(s) URL, or undefined. */
export function originOf(url: string, base?: string): string | undefined {
	try {
		const parsed = new URL(url, base);
		return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.origin : undefined;
	} catch {
		return undefined;
	}
}

export function isAbsoluteHttpUrl(path: string): boolean {
	return /^https?:\/\//i.test(path);
}
