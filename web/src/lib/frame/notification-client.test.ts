// The notification calls against the stand-in: the list with its count, one read,
// all read, and another account's notification left alone.

import { describe, expect, it } from 'vitest';
import { HttpError } from '$lib/api/errors';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { fixtureIds } from '../../../stand-in/state';
import { isUnread, notificationClient } from './notification-client';

const session = useStandIn();

describe('notification client', () => {
	it('lists the newest first with the unread count, and marks one and then all read', async () => {
		const first = await notificationClient.list();
		expect(first.notifications.map((entry) => entry.id)).toEqual(['note-ada-1', 'note-ada-2', 'note-ada-3']);
		expect(first.unreadCount).toBe(2);

		await notificationClient.markRead('note-ada-1');
		const second = await notificationClient.list();
		expect(second.unreadCount).toBe(1);
		expect(isUnread(second.notifications[0])).toBe(false);

		await notificationClient.markAllRead();
		const third = await notificationClient.list();
		expect(third.unreadCount).toBe(0);
		expect(third.notifications.every((entry) => !isUnread(entry))).toBe(true);

		const calls = (await session.control.requests('api')).map((entry) => `${entry.method} ${entry.path}`);
		expect(calls).toContain('PATCH /api/notification/note-ada-1/read');
		expect(calls).toContain('POST /api/notification/read-all');
	});

	it("cannot mark another account's notification read", async () => {
		await session.control.seed({
			notification: [{ id: 'note-grace', uid: fixtureIds.grace, category: 'x', message: 'y', createdAt: '2026-01-05T09:00:00Z', readAt: null }]
		});
		const error = await notificationClient.markRead('note-grace').catch((caught: unknown) => caught);
		expect(error).toBeInstanceOf(HttpError);
		expect((error as HttpError).status).toBe(404);
		expect((await notificationClient.list()).notifications.map((entry) => entry.id)).not.toContain('note-grace');
	});

	it('counts the unread ones itself when the reply has no count', async () => {
		await session.control.failNext({
			pathPattern: '^/api/notification$',
			status: 200,
			body: { data: { notifications: [{ id: 'n1', readAt: null }, { id: 'n2', readAt: 5 }, { nope: true }] } }
		});
		const list = await notificationClient.list();
		expect(list).toEqual({ notifications: [{ id: 'n1', readAt: null }, { id: 'n2', readAt: 5 }], unreadCount: 1 });
	});
});
