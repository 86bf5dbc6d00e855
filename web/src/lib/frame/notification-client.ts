// The notification calls of the application client: the list with the unread count,
// marking one read, marking all read. Failures are thrown as the application client's
// errors; the store decides what the user sees.

import { apiRequest } from '$lib/api/app-client';
import type { Envelope } from '$lib/api/envelope';
import { pathSegment } from '$lib/api/url-parts';

export interface AppNotification {
	id: string;
	category?: string | null;
	message?: string | null;
	/** ISO text or milliseconds. */
	createdAt?: string | number | null;
	url?: string | null;
	/** Null while unread. */
	readAt?: string | number | null;
	actionRequired?: boolean | null;
	[key: string]: unknown;
}

export interface NotificationList {
	notifications: AppNotification[];
	unreadCount: number;
}

export function isUnread(notification: AppNotification): boolean {
	return notification.readAt === null || notification.readAt === undefined;
}

export const notificationClient = {
	/** The newest notifications; a reply without a count counts the unread ones listed. */
	async list(): Promise<NotificationList> {
		const reply = await apiRequest<Partial<Envelope<Partial<NotificationList>>>>('/notification');
		const data = reply?.data ?? {};
		const notifications = Array.isArray(data.notifications)
			? data.notifications.filter((entry) => entry !== null && typeof entry === 'object' && typeof entry.id === 'string')
			: [];
		const unreadCount =
			typeof data.unreadCount === 'number' && Number.isFinite(data.unreadCount)
				? Math.max(0, data.unreadCount)
				: notifications.filter(isUnread).length;
		return { notifications, unreadCount };
	},

	async markRead(id: string): Promise<void> {
		await apiRequest(`/notification/${pathSegment(id)}/read`, { method: 'PATCH' });
	},

	async markAllRead(): Promise<void> {
		await apiRequest('/notification/read-all', { method: 'POST' });
	}
};

export type NotificationClient = typeof notificationClient;
