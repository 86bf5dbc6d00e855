// The print zine's save against the stand-in: the service side applies the same
// catalogue class as the page, refuses a stale draft with a conflict and a foreign
// photo with a validation failure, and undoes a save through its revert.
import { randomUUID } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { fixtureIds, printZineFixture } from '../../../stand-in/state';
import { useStandIn } from '../api/stand-in.test-support';
import type { Stack } from '../content/content-types';
import { zineFromDraft } from './zine-blocks';
import type { ZineDocument } from './zine-document';
import { changePageLayout, placePhoto } from './zine-operations';

const session = useStandIn();
const zineId = fixtureIds.zine;

async function call<T>(method: string, path: string, body?: unknown): Promise<{ status: number; body: T }> {
	const response = await fetch(`${session.standIn.apiOrigin}/api${path}`, {
		method,
		headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	return { status: response.status, body: (await response.json()) as T };
}

async function storedZine(): Promise<{ stack: Stack; document: ZineDocument }> {
	const stack = session.standIn.state.collection('stack').get(zineId) as unknown as Stack;
	return { stack: structuredClone(stack), document: zineFromDraft(stack.contentDraft, stack.properties)! };
}

function save(document: ZineDocument, expectedVersion: number, id = randomUUID()) {
	return call<{ data?: { version: number }; error?: { message: string } }>('POST', '/action', {
		id,
		name: 'stack.save-print-zine',
		objectId: zineId,
		payload: { stackId: zineId, expectedVersion, document }
	});
}

describe('saving a print zine on the stand-in', () => {
	it('applies a save, refuses a stale one and undoes the save', async () => {
		await session.control.seed({ stack: [printZineFixture()] });
		const { stack, document } = await storedZine();
		expect(document.pages.map((page) => page.layout)).toEqual(['cover', 'single', 'stacked', 'note']);

		const edited = structuredClone(document);
		placePhoto(edited, { page: 2, slot: 1 }, fixtureIds.media[2]);
		changePageLayout(edited, 1, 'full');
		const saved = await save(edited, stack.versionDraft);
		expect(saved.body.error?.message).toBeUndefined();
		expect(saved.status).toBe(200);
		const after = await storedZine();
		expect(after.document).toEqual(edited);
		expect(after.stack.versionDraft).toBe(stack.versionDraft + 1);
		expect(after.stack.contentDraft.detachedMediaIds).toEqual([]);

		const stale = await save(document, stack.versionDraft);
		expect(stale).toMatchObject({ status: 409, body: { error: { message: 'The zine changed. Try again with the latest draft.' } } });
		expect((await storedZine()).stack).toEqual(after.stack);

		const actionId = (await call<{ data: { id: string }[] }>('GET', `/action?stack_id=${zineId}&order=desc`)).body.data[0].id;
		const reverted = await call('POST', `/action/${actionId}/revert`, { revertActionId: randomUUID() });
		expect(reverted.status).toBe(200);
		expect((await storedZine()).document).toEqual(document);
	});

	it('refuses another account’s photo and leaves the zine as it was', async () => {
		await session.control.seed({
			stack: [printZineFixture()],
			media: [{ id: 'media-grace-1', uid: fixtureIds.grace, type: 'image', isReady: true, stackId: zineId, expiresAt: null }]
		});
		const { stack, document } = await storedZine();
		const edited = structuredClone(document);
		placePhoto(edited, { page: 2, slot: 1 }, 'media-grace-1');
		const refused = await save(edited, stack.versionDraft);
		expect(refused).toMatchObject({ status: 400, body: { error: { message: 'Choose an attached, ready photo from your library' } } });
		expect((await storedZine()).stack).toEqual(stack);
	});
});
