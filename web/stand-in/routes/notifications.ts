// The signed-in account's notifications: the newest first with the unread count,
// marking one read, marking all read. A notification is unread while `readAt` is null.

import { noContent, notFound, ok, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord } from '../state';
import { findVisible, visibleRecords } from './collection';

const listLimit = 50;

function newestFirst(a: ServiceRecord, b: ServiceRecord): number {
	return String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? '')) || a.id.localeCompare(b.id);
}

function accountNotifications(context: RequestContext): ServiceRecord[] {
	return visibleRecords(context, 'notification').filter((record) => record.uid === context.account?.id);
}

export const notificationRoutes: Route[] = [
	{
		method: 'GET',
		path: '/notification',
		handler: (context) => {
			const rows = accountNotifications(context).sort(newestFirst);
			const unreadCount = rows.filter((row) => row.readAt === null || row.readAt === undefined).length;
			return ok({ notifications: rows.slice(0, listLimit), unreadCount });
		}
	},
	{
		method: 'POST',
		path: '/notification/read-all',
		handler: (context) => {
			const now = Date.now();
			for (const row of accountNotifications(context)) row.readAt ??= now;
			return noContent();
		}
	},
	{
		method: 'PATCH',
		path: '/notification/:id/read',
		handler: (context) => {
			const row = findVisible(context, 'notification', context.params.id);
			if (!row || row.uid !== context.account?.id) return notFound('Notification not found');
			row.readAt ??= Date.now();
			return noContent();
		}
	}
];
