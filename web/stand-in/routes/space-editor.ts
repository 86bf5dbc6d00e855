// The space editor's calls: a story removed from its space (DELETE /stack/{id}) leaves
// the stack records like any removed stack, but is kept aside so that POST
// /stack/{id}/restore can bring it back, as the service keeps removed stories for a
// while. A space still goes through the settings' removal, which refuses one that holds
// stories. What is kept aside belongs to the record map it came from, so a reset of
// the stand-in forgets it.

import { fail, notFound, ok, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord, ServiceState } from '../state';
import { persistedPart } from '../persistence';
import { findVisible, ownedBy } from './collection';
import { stackSettingsRoutes } from './stack-settings';

const spaceRemoval = stackSettingsRoutes.find((route) => route.method === 'DELETE' && route.path === '/stack/:id')!;

const removedStories = new WeakMap<Map<string, ServiceRecord>, Map<string, ServiceRecord>>();

function removedOf({ state }: { state: ServiceState }): Map<string, ServiceRecord> {
	const stacks = state.collection('stack');
	let removed = removedStories.get(stacks);
	if (!removed) removedStories.set(stacks, (removed = new Map()));
	return removed;
}

persistedPart('removed-stories', {
	dump: (state) => removedOf({ state }),
	restore: (state, value) => {
		for (const [id, stack] of value as Map<string, ServiceRecord>) removedOf({ state }).set(id, stack);
	}
});

export const spaceEditorRoutes: Route[] = [
	{
		method: 'DELETE',
		path: '/stack/:id',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			if (stack.type === 'space' || typeof stack.stackId !== 'string' || !stack.stackId) return spaceRemoval.handler(context);
			context.state.collection('stack').delete(stack.id);
			removedOf(context).set(stack.id, stack);
			return { status: 204 };
		}
	},
	{
		method: 'POST',
		path: '/stack/:id/restore',
		handler: (context) => {
			const removed = removedOf(context);
			const stack = removed.get(context.params.id);
			if (!stack || !ownedBy(stack, context)) return notFound('Stack not found');
			if (context.state.collection('stack').has(stack.id)) return fail(409, 'A stack with this id exists again');
			removed.delete(stack.id);
			stack.updatedAt = Date.now();
			context.state.collection('stack').set(stack.id, stack);
			return ok({ restored: true });
		}
	}
];
