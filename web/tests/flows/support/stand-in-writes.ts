// Records a flow makes through the stand-in's API before it drives the page, as the page
// itself would make them.

import assert from 'node:assert/strict';
import { fixtureIds, type ServiceRecord } from '../../../stand-in/state';
import type { Flow } from './flow-runner';

/** Creates a story titled `title` in Ada's space as the create dialog would; the stored record. */
export async function createStory(flow: Flow, jwt: string, title: string): Promise<ServiceRecord> {
	const reply = await fetch(`${flow.standIn.apiOrigin}/api/stack`, {
		method: 'POST',
		headers: { Authorization: `Bearer ${jwt}`, 'Content-Type': 'application/json' },
		body: JSON.stringify({ type: 'story', spaceId: fixtureIds.space, title })
	});
	assert.equal(reply.status, 200);
	return ((await reply.json()) as { data: ServiceRecord }).data;
}
