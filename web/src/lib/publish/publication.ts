// Small facts about a stack's publication that the editors and the publish dialog
// share: scheduled or published, live to the public, whether a cover is still needed,
// whether the newsletter entry applies and where its page is, and the date texts shown
// for them. Pure.

import { format } from 'date-fns';
import { httpAddress } from '$lib/links/links';
import { dateTimeInZone } from './time-zones';
import { instantOf } from './visibility';

/** The fields of a stack record the publishing code reads (all optional: records arrive partial). */
export interface PublishStack {
	id: string;
	uid?: string;
	stackId?: string | null;
	type?: string;
	layout?: string;
	visibility?: string;
	publishedAt?: number | string | Date | null;
	versionDraft?: number;
	url?: string | null;
	path?: string | null;
	newsletterStatus?: string | null;
	newsletterScheduledAt?: number | string | null;
	newsletterSentAt?: number | string | null;
	newsletterDisabled?: boolean | null;
	properties?: Record<string, unknown> | null;
	contentDraft?: {
		title?: string;
		mediaIds?: string[];
		thumbnailUrl?: string | null;
		thumbnailMediaId?: string | null;
		cover?: { mediaId?: string | null; imageUrl?: string | null } | null;
		[key: string]: unknown;
	} | null;
	content?: { thumbnailUrl?: string | null; [key: string]: unknown } | null;
	[key: string]: unknown;
}

export type NewsletterStatus = 'pending' | 'scheduled' | 'sending' | 'paused' | 'sent';

/** Only a pending or scheduled newsletter may still be changed; anything else (or nothing) is locked. */
export function isNewsletterChangeable(status: unknown): boolean {
	return status === 'pending' || status === 'scheduled';
}

export interface ScheduledPublication {
	instant: number;
	date: string;
	time: string;
	newsletter: boolean;
}

/** The stack's coming publication as date and time in the zone, or undefined when none is ahead. */
export function scheduledPublicationOf(stack: PublishStack, timeZone: string, now: number): ScheduledPublication | undefined {
	const instant = instantOf(stack.publishedAt);
	if (instant === undefined || instant <= now) return undefined;
	const { date, time } = dateTimeInZone(instant, timeZone);
	const newsletterAt = instantOf(stack.newsletterScheduledAt);
	const newsletter = stack.newsletterStatus === 'scheduled' && newsletterAt !== undefined && newsletterAt > now;
	return { instant, date, time, newsletter };
}

export function hasStoryCover(stack: PublishStack): boolean {
	const cover = stack.contentDraft?.cover;
	return Boolean(cover?.mediaId || cover?.imageUrl);
}

export function hasCoverOrThumbnail(stack: PublishStack): boolean {
	return hasStoryCover(stack) || Boolean(stack.contentDraft?.thumbnailMediaId);
}

export function isScheduledStack(stack: PublishStack, now = Date.now()): boolean {
	const at = instantOf(stack.publishedAt);
	return at !== undefined && at > now;
}

export function isPublishedStack(stack: PublishStack, now = Date.now()): boolean {
	const at = instantOf(stack.publishedAt);
	return at !== undefined && at <= now;
}

/** A zine space shows covers: a story going into one needs a cover or thumbnail first. */
export function needsCoverBeforePublish(stack: PublishStack, space: { layout?: string } | null | undefined, now = Date.now()): boolean {
	return (
		stack.layout !== 'print-zine' &&
		space?.layout === 'zine' &&
		!isPublishedStack(stack, now) &&
		!isScheduledStack(stack, now) &&
		!hasCoverOrThumbnail(stack)
	);
}

/** Public and out (and so is its parent, when given). */
export function isPubliclyLive(stack: PublishStack, parent?: PublishStack | null, now = Date.now()): boolean {
	const live = (item: PublishStack) => item.visibility === 'public' && isPublishedStack(item, now);
	return live(stack) && (parent ? live(parent) : true);
}

/** "dd. MMM yy, HH:mm" of a date value, or `fallback` when it is empty or not a date. */
export function formatDateTimeOrDash(value: unknown, fallback = '—'): string {
	const at = instantOf(value);
	return at === undefined ? fallback : format(at, 'dd. MMM yy, HH:mm');
}

export function isNewsletterAvailable(
	stack: PublishStack,
	space: PublishStack | null | undefined,
	subscriberCount: number
): boolean {
	if (stack.newsletterDisabled) return false;
	if (stack.newsletterSentAt) return true;
	return (
		subscriberCount > 0 &&
		isPublishedStack(stack) &&
		!!space &&
		isPublishedStack(space) &&
		space.visibility !== 'private' &&
		stack.visibility !== 'private'
	);
}

/**
 * The web application's newsletter page of a stack path ("/newsletter" is never doubled),
 * or undefined when the path would lead off the web application ("//host", "/\\host").
 */
export function newsletterViewUrl(appUrl: string, stackPath: string): string | undefined {
	const path = stackPath.replace(/\/+$/, '');
	const page = path.endsWith('/newsletter') ? path : `${path}/newsletter`;
	return httpAddress(page.startsWith('/') ? page : `/${page}`, appUrl);
}
