// The notification calls of the application client: the list with the unread count,
// marking one read, marking all read. Failures are thrown as the application client's
// errors, and an answer that is not a notification list is one too (never "none"); the
// store decides what the user sees.

import { apiRaw, apiRequest, throwForStatus } from '$lib/api/app-client';
import { readSuccessBody } from '$lib/api/envelope';
import { UnreadableReplyError } from '$lib/api/errors';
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

/** How many notifications the panel keeps: the newest, however long the answer's list. */
export const notificationListLimit = 50;

const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);
const timeOrNull = (value: unknown) => (typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value)) ? value : null);

/** A notification record of the answer with every field of a wrong type read as absent; null without an id. */
function notificationOf(entry: unknown): AppNotification | null {
	if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) return null;
	const record = entry as Record<string, unknown>;
	if (typeof record.id !== 'string' || record.id === '') return null;
	return {
		id: record.id,
		category: textOrNull(record.category),
		message: textOrNull(record.message),
		createdAt: timeOrNull(record.createdAt),
		url: textOrNull(record.url),
		readAt: timeOrNull(record.readAt),
		actionRequired: record.actionRequired === true
	};
}

/** Milliseconds of a creation time, or -Infinity when it cannot be read (such entries go last). */
function createdAtMs(notification: AppNotification): number {
	const at = notification.createdAt;
	const ms = at === null || at === undefined ? Number.NaN : new Date(at).getTime();
	return Number.isNaN(ms) ? Number.NEGATIVE_INFINITY : ms;
}

/**
 * The list an answer body holds: its readable notifications (each id once), newest first,
 * at most `notificationListLimit`; a count that is missing or not a number counts the
 * unread ones listed. Null when the body is not a notification list, or when it lists
 * entries and none of them can be read.
 */
export function readNotificationList(body: unknown): NotificationList | null {
	const data = (body as { data?: unknown } | null | undefined)?.data;
	if (data === null || typeof data !== 'object') return null;
	const { notifications: entries, unreadCount } = data as { notifications?: unknown; unreadCount?: unknown };
	if (!Array.isArray(entries)) return null;
	const seen = new Set<string>();
	const readable: AppNotification[] = [];
	for (const entry of entries) {
		const notification = notificationOf(entry);
		if (!notification || seen.has(notification.id)) continue;
		seen.add(notification.id);
		readable.push(notification);
	}
	if (entries.length > 0 && readable.length === 0) return null;
	// Each time is read once; the sort is stable, so entries of one time keep the answer's order.
	const notifications = readable
		.map((notification) => ({ notification, at: createdAtMs(notification) }))
		.sort((a, b) => (a.at === b.at ? 0 : b.at - a.at))
		.slice(0, notificationListLimit)
		.map(({ notification }) => notification);
	const count = typeof unreadCount === 'number' && Number.isFinite(unreadCount) ? Math.max(0, Math.floor(unreadCount)) : readable.filter(isUnread).length;
	return { notifications, unreadCount: count };
}

export const notificationClient = {
	/** The newest notifications. Throws `UnreadableReplyError` when the answer is not a notification list. */
	async list(): Promise<NotificationList> {
		const response = await apiRaw('/notification');
		await throwForStatus(response);
		const list = readNotificationList(await readSuccessBody(response));
		if (!list) throw new UnreadableReplyError(response.status);
		return list;
	},

	async markRead(id: string): Promise<void> {
		await apiRequest(`/notification/${pathSegment(id)}/read`, { method: 'PATCH' });
	},

	async markAllRead(): Promise<void> {
		await apiRequest('/notification/read-all', { method: 'POST' });
	}
};

export type NotificationClient = typeof notificationClient;
