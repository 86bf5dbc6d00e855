import { describe, expect, it } from 'vitest';
import type { UploadItem, UploadRecord } from '$lib/uploads/upload-types';
import { storyUploadList, uploadsSettled } from './upload-list';

const upload = (id: string, record: Partial<UploadRecord>, createdAt: number): UploadItem =>
	({ id, uploadDraft: { id, ...record }, createdAt }) as UploadItem;

describe('storyUploadList', () => {
	it('lists the uploads of this story or of no object that go into no slot, oldest first', () => {
		const drafts = [
			upload('later', { objectType: 'stack', objectId: 's1' }, 30),
			upload('into-slot', { objectType: 'stack', objectId: 's1', slotId: 'slot-1' }, 10),
			upload('other-story', { objectType: 'stack', objectId: 's2' }, 5),
			upload('board', { objectType: 'board', objectId: 's1' }, 6),
			upload('no-object', {}, 20),
			upload('first', { objectType: 'stack', objectId: 's1', fastPass: true }, 1)
		];
		expect(storyUploadList(drafts, 's1').map((draft) => draft.id)).toEqual(['first', 'no-object', 'later']);
	});
});

describe('uploadsSettled', () => {
	it('holds once every upload is complete, failed, cancelled or gone', () => {
		const drafts: Record<string, UploadItem> = {
			done: upload('done', { status: 'complete', fastPass: true }, 0),
			failed: upload('failed', { status: 'error' }, 0),
			sent: upload('sent', { status: 'processing' }, 0),
			fresh: upload('fresh', {}, 0)
		};
		const draftOf = (id: string) => drafts[id];
		expect(uploadsSettled(['done', 'failed', 'gone'], draftOf)).toBe(true);
		// The transfer has ended but the service has not answered yet.
		expect(uploadsSettled(['done', 'sent'], draftOf)).toBe(false);
		expect(uploadsSettled(['fresh'], draftOf)).toBe(false);
	});
});
