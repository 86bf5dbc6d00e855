// What a notification shows: the unread badge text, the bell's name, the age as
// relative time, and the address its link may open. Pure.

import { formatDistanceToNow } from 'date-fns';
import { httpAddress } from '$lib/links/links';

/** The bell's badge: the count, "9+" above nine, nothing at zero. */
export function unreadBadge(count: number): string {
	if (count <= 0) return '';
	return count > 9 ? '9+' : String(count);
}

export function bellName(count: number): string {
	return count > 0 ? `Notifications, ${count} unread` : 'Notifications';
}

/** "5 minutes ago" and the like; "recently" when the time cannot be read. */
export function notificationAge(createdAt: unknown, now: Date = new Date()): string {
	if (typeof createdAt !== 'string' && typeof createdAt !== 'number') return 'recently';
	const date = new Date(createdAt);
	if (Number.isNaN(date.getTime())) return 'recently';
	// formatDistanceToNow reads the clock itself; shift so `now` can be injected.
	const shifted = new Date(date.getTime() + (Date.now() - now.getTime()));
	return formatDistanceToNow(shifted, { addSuffix: true });
}

/**
 * The address a notification links to, or undefined. Relative addresses are pages of
 * the web application, so they resolve against its origin; only http(s) is used.
 */
export function notificationLink(url: unknown, appOrigin: string): string | undefined {
	return httpAddress(url, appOrigin);
}
