// The space editor's calls: a story removed from its space (DELETE /stack/{id}) stays
// restorable (POST /stack/{id}/restore) the way the service keeps removed stories for
// a while: it is marked expired, so lists and reads no longer show it. A space still
// goes through the settings' removal, which refuses one that holds stories.

import { fail, notFound, ok, type Route } from '../http-kit';
import { expiryPeriodMs } from '../../src/lib/content/memory-db';
import { findVisible } from './collection';
import { stackSettingsRoutes } from './stack-settings';

const spaceRemoval = stackSettingsRoutes.find((route) => route.method === 'DELETE' && route.path === '/stack/:id')!;

export const spaceEditorRoutes: Route[] = [
	{
		method: 'DELETE',
		path: '/stack/:id',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			if (stack.type === 'space' || typeof stack.stackId !== 'string' || !stack.stackId) return spaceRemoval.handler(context);
			stack.expiresAt = Date.now() + expiryPeriodMs;
			stack.updatedAt = Date.now();
			return { status: 204 };
		}
	},
	{
		method: 'POST',
		path: '/stack/:id/restore',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id, true);
			if (!stack) return notFound('Stack not found');
			if (stack.expiresAt === null || stack.expiresAt === undefined) return fail(409, 'This story was not removed');
			stack.expiresAt = null;
			stack.updatedAt = Date.now();
			return ok({ restored: true });
		}
	}
];
