// The notification calls against the stand-in: the list with its count, one read,
// all read, another account's notification left alone, and answers that are no
// notification list or a very long one.

import { describe, expect, it } from 'vitest';
import { HttpError, UnreadableReplyError } from '$lib/api/errors';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { fixtureIds } from '../../../stand-in/state';
import { isUnread, notificationClient, notificationListLimit } from './notification-client';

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
		expect(list.notifications.map((entry) => [entry.id, entry.readAt])).toEqual([
			['n1', null],
			['n2', 5]
		]);
		expect(list.unreadCount).toBe(1);
	});

	it.each([
		['no data', { notifications: [] }],
		['data that is a list', { data: [] }],
		['no list', { data: { unreadCount: 3 } }],
		['a list that is an object', { data: { notifications: { id: 'n1' } } }],
		['a list of no notifications', { data: { notifications: [1, 'n2', null, { message: 'no id' }] } }]
	])('takes an answer with %s for an error, not for an empty list', async (_name, body) => {
		await session.control.failNext({ pathPattern: '^/api/notification$', status: 200, body });
		await expect(notificationClient.list()).rejects.toBeInstanceOf(UnreadableReplyError);
	});

	it('keeps the newest of a very long list and lists an id once', async () => {
		const start = Date.UTC(2026, 0, 1);
		// Oldest first, so keeping the first entries would keep the wrong ones.
		const entries: unknown[] = Array.from({ length: 20_000 }, (_, index) => ({
			id: `n${index}`,
			category: 'Subscribers',
			message: `New subscriber ${index}`,
			createdAt: new Date(start + index * 60_000).toISOString(),
			readAt: null
		}));
		entries.push({ id: 'n19999', message: 'the same id again', createdAt: new Date(start + 30_000 * 60_000).toISOString() });
		await session.control.failNext({ pathPattern: '^/api/notification$', status: 200, body: { data: { notifications: entries, unreadCount: 20_001 } } });

		const list = await notificationClient.list();
		expect(list.notifications).toHaveLength(notificationListLimit);
		expect(list.notifications.slice(0, 2).map((entry) => [entry.id, entry.message])).toEqual([
			['n19999', 'New subscriber 19999'],
			['n19998', 'New subscriber 19998']
		]);
		expect(list.notifications.at(-1)?.id).toBe(`n${20_000 - notificationListLimit}`);
		expect(list.unreadCount).toBe(20_001);
	});

	it('reads the fields of a wrong type as absent', async () => {
		await session.control.failNext({
			pathPattern: '^/api/notification$',
			status: 200,
			body: { data: { notifications: [{ id: 'odd', category: { text: 'x' }, message: 42, url: ['https://x.test'], createdAt: {}, readAt: {}, actionRequired: 'yes' }] } }
		});
		const [odd] = (await notificationClient.list()).notifications;
		expect(odd).toEqual({ id: 'odd', category: null, message: null, createdAt: null, url: null, readAt: null, actionRequired: false });
	});
});
