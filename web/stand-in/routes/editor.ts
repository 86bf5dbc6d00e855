// The visual editor's calls besides stacks, actions and publishing: the embed look-up of
// the four providers (anything else is not found).

import { notFound, ok, type Route } from '../http-kit';
import { parseEmbedUrl, embedProviders } from '../../src/lib/content/embeds';

export const editorRoutes: Route[] = [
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
