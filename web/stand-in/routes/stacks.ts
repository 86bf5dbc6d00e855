// Stacks: filtered lists and summary pages, look-up by slug, spaces, content
// mutations (applied with the interface's own mutation code, queued with the
// stack's actions) and the server-owned version counter.

import { bodyRecord, fail, notFound, ok, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord } from '../state';
import { copyWithoutPrototypeKeys } from '../../src/lib/content/clipboard-guard';
import type { Stack, StackContentMutation } from '../../src/lib/content/content-types';
import { applyStackContentMutations } from '../../src/lib/content/stack-content-mutations';
import { listedPictures, listedStack, listedTitle } from '../listings';
import { queuedForStack } from './actions';
import { collectionRoutes, findVisible, paged, visibleRecords } from './collection';

function bySorting(a: ServiceRecord, b: ServiceRecord): number {
	return Number(a.sorting ?? 0) - Number(b.sorting ?? 0) || a.id.localeCompare(b.id);
}

/** Stacks matching the list filters of GET /stack, as lists show them (current title, state, pictures). */
function filteredStacks(context: RequestContext): ServiceRecord[] {
	const { query } = context;
	const withExpired = query.get('with_expired') === 'true';
	const now = Date.now();
	let rows = visibleRecords(context, 'stack', withExpired).map((stack) => listedStack(context.state, stack, now));
	const equals = (key: string, field: string) => {
		const value = query.get(key);
		if (value !== null && value !== '') rows = rows.filter((row) => String(row[field]) === value);
	};
	equals('uid', 'uid');
	equals('type', 'type');
	equals('slug', 'slug');
	equals('path', 'path');
	equals('publication_state', 'publicationState');
	if (query.has('stack_id')) {
		const parent = query.get('stack_id');
		rows = rows.filter((row) => (parent === '' ? row.stackId === null || row.stackId === undefined : row.stackId === parent));
	}
	const published = query.get('published');
	if (published === '1' || published === '0') rows = rows.filter((row) => Boolean(row.publishedAt) === (published === '1'));
	const featured = query.get('is_featured');
	if (featured === '1' || featured === '0') rows = rows.filter((row) => Boolean(row.isFeatured) === (featured === '1'));
	const visibility = query.get('visibility');
	if (visibility) {
		const allowed = new Set(visibility.split(','));
		rows = rows.filter((row) => allowed.has(String(row.visibility)));
	}
	// The service sorts by its column names; the records here use camel case.
	const sortField = { published_at: 'publishedAt', updated_at: 'updatedAt', created_at: 'createdAt' }[query.get('sort') ?? ''] ?? query.get('sort');
	const descending = query.get('direction') === 'desc';
	const compare = (a: unknown, b: unknown) => (typeof a === 'number' && typeof b === 'number' ? a - b : String(a ?? '').localeCompare(String(b ?? '')));
	rows.sort(sortField ? (a, b) => compare(a[sortField], b[sortField]) : bySorting);
	if (descending) rows.reverse();
	return rows;
}

/** The summary of a listed stack (see `listedStack`). */
function summaryOf(stack: ServiceRecord): Record<string, unknown> {
	return {
		stackId: stack.id,
		// The space (parent) the story belongs to, so lists can group by it.
		spaceId: stack.stackId ?? null,
		type: stack.type,
		title: stack.title,
		updatedAt: stack.updatedAt,
		publicationState: stack.publicationState,
		path: stack.path,
		url: stack.url ?? null,
		thumbnailUrl: stack.thumbnailUrl ?? null,
		coverImageUrl: stack.coverImageUrl ?? null
	};
}

const storyIndexLimit = 10;

/** The published public stories of the signed-in account for a story index section. */
function storyIndex(context: RequestContext): { items: Array<Record<string, unknown>>; spaceMissing: boolean } {
	const uid = context.account!.id;
	const spaceId = context.query.get('space_id') ?? '';
	const featured = context.query.get('featured') === '1';
	const own = visibleRecords(context, 'stack').filter((stack) => stack.uid === uid);
	if (spaceId && !own.some((stack) => stack.id === spaceId && stack.type === 'space')) return { items: [], spaceMissing: true };
	let stories = own.filter(
		(stack) => stack.type === 'story' && stack.publishedAt && stack.visibility === 'public' && (!spaceId || stack.stackId === spaceId)
	);
	if (featured) stories = stories.filter((stack) => stack.isFeatured === true).sort(bySorting);
	else stories.sort((a, b) => Number(b.publishedAt ?? 0) - Number(a.publishedAt ?? 0) || bySorting(a, b));
	return {
		items: stories.slice(0, storyIndexLimit).map((stack) => {
			const pictures = listedPictures(context.state, stack);
			return { id: stack.id, title: listedTitle(stack), url: stack.url ?? '', path: stack.path ?? '', coverImageUrl: pictures.coverImageUrl ?? pictures.thumbnailUrl };
		}),
		spaceMissing: false
	};
}

function bumpVersion(context: RequestContext, stack: ServiceRecord): number {
	const key = `stack:${stack.id}`;
	const next = Math.max(context.state.objectVersions.get(key) ?? 0, Number(stack.versionDraft ?? 0)) + 1;
	context.state.objectVersions.set(key, next);
	stack.versionDraft = next;
	stack.updatedAt = Date.now();
	return next;
}

export const stackRoutes: Route[] = [
	...collectionRoutes({ name: 'stack', endpoint: 'stack', label: 'Stack', view: (stack, context) => listedStack(context.state, stack, Date.now()) }),
	{
		method: 'GET',
		path: '/stack',
		handler: (context) => {
			const rows = filteredStacks(context);
			if (context.query.get('view') === 'summary') return ok(paged(rows, context, 100).map(summaryOf));
			return ok(paged(rows, context));
		}
	},
	{
		method: 'GET',
		path: '/stack/story-index',
		handler: (context) => ok(storyIndex(context))
	},
	{
		method: 'GET',
		path: '/stack/by-slug',
		handler: (context) => {
			const slug = context.query.get('slug');
			const uid = context.query.get('uid') ?? context.account!.id;
			const found = visibleRecords(context, 'stack').find((stack) => stack.slug === slug && stack.uid === uid);
			return found ? ok(listedStack(context.state, found, Date.now())) : notFound('Stack not found');
		}
	},
	{
		method: 'GET',
		path: '/stack/spaces',
		handler: (context) => {
			const spaces = visibleRecords(context, 'stack').filter((stack) => stack.type === 'space').sort(bySorting);
			const now = Date.now();
			return ok(paged(spaces, context, 100).map((space) => listedStack(context.state, space, now)));
		}
	},
	{
		method: 'POST',
		path: '/stack/:id/content-mutations',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			const { mutations, expectedVersion } = bodyRecord(context.body);
			if (!Array.isArray(mutations)) return fail(400, 'mutations must be a list');
			return queuedForStack(context.state, stack.id, async () => {
				if (typeof expectedVersion === 'number' && expectedVersion !== stack.versionDraft) {
					return fail(409, 'The stack changed meanwhile', 'conflict', { version: stack.versionDraft });
				}
				// Applied to a copy, so a failing mutation leaves the stored content as it was.
				const working = copyWithoutPrototypeKeys(stack) as unknown as Stack;
				try {
					applyStackContentMutations(working, mutations as StackContentMutation[]);
				} catch (error) {
					return fail(400, error instanceof Error ? error.message : String(error));
				}
				Object.assign(stack, { contentDraft: working.contentDraft, spaceBlock: working.spaceBlock, properties: working.properties });
				const version = bumpVersion(context, stack);
				return ok({ version, applied: mutations.length });
			});
		}
	},
	{
		method: 'POST',
		path: '/stack/:id/version',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			return ok({ version: bumpVersion(context, stack) });
		}
	}
];
