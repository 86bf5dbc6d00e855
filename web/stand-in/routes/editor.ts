// The visual editor's calls besides stacks and actions: the payout status that decides
// whether paid visibility can be chosen, publishing a stack, and the embed look-up of
// the four providers (anything else is not found).

import { bodyRecord, fail, notFound, ok, type Route } from '../http-kit';
import { editorSideOf } from '../editor-side';
import { parseEmbedUrl, embedProviders } from '../../src/lib/content/embeds';
import { findVisible } from './collection';

export const editorRoutes: Route[] = [
	{
		method: 'GET',
		path: '/membership/payouts/status',
		handler: (context) => ok({ chargesEnabled: editorSideOf(context.state).chargesEnabled })
	},
	{
		method: 'POST',
		path: '/stack/:id/publish',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			const { publishDate } = bodyRecord(context.body);
			let at = Date.now();
			if (publishDate !== undefined) {
				const parsed = typeof publishDate === 'string' ? Date.parse(publishDate) : NaN;
				if (Number.isNaN(parsed)) return fail(400, 'publishDate must be an ISO-8601 time');
				at = parsed;
			}
			stack.publishedAt = new Date(at).toISOString();
			stack.publicationState = at > Date.now() ? 'scheduled' : 'published';
			stack.publishedTitle = (stack.contentDraft as { title?: unknown } | undefined)?.title ?? stack.title;
			stack.version = Number(stack.versionDraft ?? stack.version ?? 1);
			stack.updatedAt = Date.now();
			return ok(stack);
		}
	},
	{
		method: 'GET',
		path: '/embed/lookup',
		handler: (context) => {
			const item = parseEmbedUrl(context.query.get('url') ?? '');
			if (!item) return notFound('No embed for this address');
			const provider = embedProviders[item.provider];
			return ok({
				provider: item.provider,
				title: `${provider.name} ${provider.kind} ${item.id}`,
				text: `A ${provider.kind} on ${provider.name}.`,
				thumbnail: null
			});
		}
	}
];
