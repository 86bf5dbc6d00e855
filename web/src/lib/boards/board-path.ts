/**
 * How a board's address carries the way the user reached it: the repeated
 * "via" ancestors (oldest first) and the "space" it was opened from. Both are
 * read leniently, because the query comes from links, reloads and the
 * assistant: trimmed, empty, over-long and repeated values dropped, at most
 * 32 ancestors. Ids are always URL-encoded into paths. Pure.
 */

export const maxViaIds = 32;
export const maxQueryValueLength = 128;

type QueryLike = Pick<URLSearchParams, 'getAll' | 'get'>;

function cleanValue(value: string | null | undefined): string | null {
	const trimmed = (value ?? '').trim();
	return trimmed.length >= 1 && trimmed.length <= maxQueryValueLength ? trimmed : null;
}

function cleanList(values: Iterable<string>): string[] {
	const kept: string[] = [];
	for (const value of values) {
		const clean = cleanValue(value);
		if (clean === null || kept.includes(clean)) continue;
		kept.push(clean);
		if (kept.length === maxViaIds) break;
	}
	return kept;
}

/** The cleaned "via" list of a query. */
export function viaIds(query: QueryLike): string[] {
	return cleanList(query.getAll('via'));
}

/** The trimmed "space" value when it is 1 to 128 characters, else null. */
export function spaceIdOf(query: QueryLike): string | null {
	return cleanValue(query.get('space'));
}

/** "/board/<id>" with the cleaned ancestors (cut before the board itself) and the space. */
export function boardPath(boardId: string, ancestors: readonly string[] = [], spaceId: string | null = null): string {
	const via = cleanList(ancestors);
	const own = via.indexOf(boardId);
	const query = new URLSearchParams();
	for (const id of own >= 0 ? via.slice(0, own) : via) query.append('via', id);
	const space = cleanValue(spaceId);
	if (space !== null) query.set('space', space);
	const text = query.toString();
	return `/board/${encodeURIComponent(boardId)}${text ? `?${text}` : ''}`;
}

/** The path of a board opened from the current one: the current board joins "via" unless it is Selects. */
export function childBoardPath(childId: string, currentId: string, currentIsMain: boolean, query: QueryLike): string {
	const via = viaIds(query);
	if (!currentIsMain) via.push(currentId);
	return boardPath(childId, via, spaceIdOf(query));
}
