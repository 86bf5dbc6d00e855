// Creating stacks: the slug suggested for a title, and POST /stack for spaces (with
// their layout, "Untitled" when no title is given), stories and pages (in a space of
// the account, with a slug unique among the account's stacks; a story starts with the
// draft its layout's editor edits, see starting-content.ts). A record that names its
// own id (a repository's create) or has no type and no space goes to the generic
// record create, which tests also use to seed stacks.

import { isSpaceLayout, storyLayoutOfSpace } from '../../src/lib/content/space-layouts';
import { startingStory } from '../starting-content';
import { bodyRecord, ok, validationFailed, type RequestContext, type Route } from '../http-kit';
import { publicAddress } from '../state';
import { announce, newStack, slugOf } from './board-pages';
import { collectionRoutes, findVisible, visibleRecords } from './collection';

const genericStackCreate = collectionRoutes({ name: 'stack', endpoint: 'stack', label: 'Stack' }).find(
	(route) => route.method === 'POST' && route.path === '/stack'
)!;

/** The title's slug, numbered ("-2", "-3" …) past the account's slugs already taken. */
function freeSlug(context: RequestContext, title: string): string {
	const base = slugOf(title);
	const taken = new Set(visibleRecords(context, 'stack', true).map((stack) => stack.slug));
	if (!taken.has(base)) return base;
	for (let n = 2; ; n += 1) if (!taken.has(`${base}-${n}`)) return `${base}-${n}`;
}

export const stackCreateRoutes: Route[] = [
	{
		method: 'POST',
		path: '/stack/suggest-slug',
		handler: (context) => {
			const { slug } = bodyRecord(context.body);
			if (typeof slug !== 'string' || slug.trim() === '') return validationFailed([{ field: 'slug', message: 'Slug is required' }]);
			return ok({ slug: freeSlug(context, slug) });
		}
	},
	{
		method: 'POST',
		path: '/stack',
		handler: (context) => {
			const body = bodyRecord(context.body);
			// A record written by a repository names its own id: stored as given.
			if (typeof body.id === 'string' && body.id !== '') return genericStackCreate.handler(context);
			const spaceId = typeof body.spaceId === 'string' ? body.spaceId : '';
			const type = typeof body.type === 'string' ? body.type : spaceId ? 'story' : '';
			const givenTitle = typeof body.title === 'string' ? body.title.trim() : '';
			if (type === 'space') {
				const title = givenTitle || 'Untitled';
				const layout = typeof body.layout === 'string' && isSpaceLayout(body.layout) ? body.layout : 'blog';
				const slug = freeSlug(context, title);
				const space = newStack(context, { type: 'space', title, slug, path: `/${slug}`, url: publicAddress(context.account, `/${slug}`), contentDraft: { title }, properties: { layout } });
				announce(context, 'stack', space.id, 'created');
				return ok(space);
			}
			if (type !== 'story' && type !== 'page') return genericStackCreate.handler(context);
			if ([...givenTitle].length < 2) return validationFailed([{ field: 'title', message: 'Title must be at least 2 characters long.' }]);
			const space = spaceId ? findVisible(context, 'stack', spaceId) : undefined;
			if (type === 'story' && (!space || space.type !== 'space')) return validationFailed([{ field: 'spaceId', message: 'Choose one of your spaces.' }]);
			const slug = freeSlug(context, givenTitle);
			const spacePath = space ? String(space.path ?? `/${String(space.slug ?? '')}`).replace(/\/+$/, '') : '';
			// A story without a layout takes its space's; its editor opens on the draft that layout starts with.
			const layout = typeof body.layout === 'string' && body.layout !== '' ? body.layout : type === 'story' ? storyLayoutOfSpace(space) : null;
			const start = type === 'story' ? startingStory(layout, givenTitle) : { contentDraft: { title: givenTitle, blocks: [] }, properties: {} };
			const stack = newStack(context, {
				type,
				stackId: space?.id ?? null,
				title: givenTitle,
				slug,
				path: `${spacePath}/${slug}`,
				url: publicAddress(context.account, `${spacePath}/${slug}`),
				layout,
				contentDraft: start.contentDraft,
				properties: start.properties
			});
			announce(context, 'stack', stack.id, 'created');
			return ok(stack);
		}
	}
];
