// Kinetic gallery uploads: a finished upload whose completion is
// "page.kinetic-gallery.add-media" is added to its gallery by the stack action
// "kinetic-gallery.add-media" (with the child slot and index the interface chose), as
// the service does, so the action's events reach the open editor. Such uploads are not
// attached to their slot first: the child slot exists only once the action ran.

import { randomUUID } from 'node:crypto';
import { bodyRecord, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord } from '../state';

export const kineticCompletionEvent = 'page.kinetic-gallery.add-media';

export function isKineticCompletion(upload: ServiceRecord): boolean {
	return bodyRecord(upload.completion).event === kineticCompletionEvent;
}

/** Runs the gallery's action for a finished upload; a refusal is logged, as the service would. */
export async function runKineticCompletion(context: RequestContext, upload: ServiceRecord, mediaId: string, processAction: Route): Promise<void> {
	const data = bodyRecord(bodyRecord(upload.completion).data);
	const stackId = typeof upload.stackId === 'string' ? upload.stackId : '';
	const payload: Record<string, unknown> = {
		stackId,
		gallerySlotId: data.gallerySlotId,
		childSlotId: data.childSlotId ?? upload.slotId,
		mediaId
	};
	if (typeof data.index === 'number') payload.index = data.index;
	const reply = await processAction.handler({
		...context,
		path: '/action',
		params: {},
		body: { id: randomUUID(), name: 'kinetic-gallery.add-media', objectType: 'stack', objectId: stackId, senderId: 'stand-in-upload', payload }
	});
	if (reply.status >= 400) console.warn('[stand-in] kinetic gallery completion refused', stackId, reply.body);
}
