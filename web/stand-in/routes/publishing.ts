// Publishing: publish or schedule a stack (the editor's direct `{publishDate}` or empty
// body for pages and spaces, or the dialog's full body; the request is kept in the request log;
// a stale `expectedVersion` gets 409 and a scheduled instant must be what the local
// date, time and zone name), the newsletter's recipient estimate per audience and its
// e-mail preview (written by newsletter.ts),
// the publication calendar of the account's stacks in a zone, the payout account's
// status and the account's brand colours. Latency for out-of-order estimates comes
// from the control API's delay rules.

import { bodyRecord, fail, notFound, ok, type Reply, type RequestContext, type Route } from '../http-kit';
import { editorSideOf } from '../editor-side';
import { listedTitle } from '../listings';
import { newsletterEmailHtml } from '../newsletter';
import type { ServiceRecord } from '../state';
import { dateInZone, utcMidnightOf, wallClockToUtc } from '../../src/lib/publish/time-zones';
import { announce } from './board-pages';
import { findVisible, visibleRecords } from './collection';

function instantOf(value: unknown): number | undefined {
	const ms = typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : Number.NaN;
	return Number.isFinite(ms) ? ms : undefined;
}

const audiences = new Set(['public', 'closeCircle', 'paid', 'subscribers', 'unlisted', 'private']);

/** The publication instant a schedule names, or the reason it is refused. */
function scheduledInstant(schedule: Record<string, unknown>): number | string {
	if (schedule.now === true) return Date.now();
	const { localDate, localTime, timeZone, scheduledAtUtc } = schedule;
	if (typeof localDate !== 'string' || typeof localTime !== 'string' || typeof timeZone !== 'string' || typeof scheduledAtUtc !== 'string') {
		return 'schedule needs localDate, localTime, timeZone and scheduledAtUtc';
	}
	const resolved = wallClockToUtc(localDate, localTime, timeZone);
	const instant = Date.parse(scheduledAtUtc);
	if (resolved.utc === null || !resolved.candidates.includes(instant)) return 'scheduledAtUtc does not match the local date and time';
	return instant;
}

function subscribersFor(context: RequestContext, uid: string, visibility: string): number {
	const all = [...context.state.collection('subscriber').values()].filter((row) => row.uid === uid);
	if (visibility === 'closeCircle') return all.filter((row) => row.isCloseCircle === true).length;
	if (visibility === 'paid') return all.filter((row) => row.hasPaidSubscription === true).length;
	if (visibility === 'private') return 0;
	return all.length;
}

function spaceOf(context: RequestContext, stack: ServiceRecord): ServiceRecord | undefined {
	return typeof stack.stackId === 'string' ? context.state.collection('stack').get(stack.stackId) : undefined;
}

/**
 * The editor's direct publish of a page or space: `{publishDate}` or no body, no version
 * check, published now or at that instant.
 */
function publishDirectly(stack: ServiceRecord, publishDate: unknown): Reply {
	let at = Date.now();
	if (publishDate !== undefined) {
		const parsed = typeof publishDate === 'string' ? Date.parse(publishDate) : Number.NaN;
		if (Number.isNaN(parsed)) return fail(400, 'publishDate must be an ISO-8601 time');
		at = parsed;
	}
	stack.publishedAt = new Date(at).toISOString();
	stack.publicationState = at > Date.now() ? 'scheduled' : 'published';
	stack.publishedTitle = listedTitle(stack);
	stack.version = Number(stack.versionDraft ?? stack.version ?? 1);
	stack.updatedAt = Date.now();
	return ok(stack);
}

/**
 * A publication takes in every edit made so far: the story's actions are expired with it, so
 * an editor opened later lists none and does not offer what is already out as unpublished.
 */
function expireStackActions(context: RequestContext, stackId: string): void {
	const now = Date.now();
	for (const action of visibleRecords(context, 'action')) {
		if (action.objectType === 'stack' && action.objectId === stackId) action.expiresAt = now;
	}
}

export const publishingRoutes: Route[] = [
	{
		method: 'POST',
		path: '/stack/:id/publish',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			const body = bodyRecord(context.body);
			if (body.expectedVersion === undefined && body.schedule === undefined) {
				const reply = publishDirectly(stack, body.publishDate);
				if (reply.status === 200) {
					expireStackActions(context, stack.id);
					announce(context, 'stack', stack.id, 'published');
				}
				return reply;
			}
			if (body.expectedVersion !== Number(stack.versionDraft ?? 0)) {
				return fail(409, 'The story changed meanwhile. Reload it and try again.', 'conflict', { version: stack.versionDraft });
			}
			const instant = scheduledInstant(bodyRecord(body.schedule));
			if (typeof instant === 'string') return fail(422, instant);
			const platform = bodyRecord(body.platform);
			if (body.platform !== undefined) {
				if (!audiences.has(String(platform.visibility))) return fail(422, 'Unknown visibility');
				stack.visibility = platform.visibility;
			}
			const future = instant > Date.now();
			stack.publishedAt = instant;
			stack.publicationState = future ? 'scheduled' : 'published';
			if (body.newsletter === true) {
				stack.newsletterStatus = future ? 'scheduled' : 'sending';
				stack.newsletterScheduledAt = instant;
			}
			stack.updatedAt = Date.now();
			expireStackActions(context, stack.id);
			// Open lists (In Work, the Archive, a board's stories) read the story again.
			announce(context, 'stack', stack.id, 'published');
			return ok(stack);
		}
	},
	{
		method: 'GET',
		path: '/stack/:id/newsletter-count',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			return ok(subscribersFor(context, String(stack.uid), context.query.get('visibility') ?? 'public'));
		}
	},
	{
		method: 'GET',
		path: '/stack/:id/newsletter-preview',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			const sender = String(context.account?.name ?? 'Nimbra');
			return ok({ subject: listedTitle(stack) || 'Untitled', html: newsletterEmailHtml(stack, sender), senderName: sender });
		}
	},
	{
		method: 'GET',
		path: '/stack/publication-calendar',
		handler: (context) => {
			const from = context.query.get('from') ?? '';
			const to = context.query.get('to') ?? '';
			const timeZone = context.query.get('timeZone') ?? '';
			if (utcMidnightOf(from) === undefined || utcMidnightOf(to) === undefined) return fail(400, 'from and to must be dates');
			if (wallClockToUtc(from, '00:00', timeZone).status === 'invalid') return fail(400, 'Invalid timezone');
			const days = new Map<string, Array<Record<string, unknown>>>();
			for (const stack of visibleRecords(context, 'stack')) {
				const at = instantOf(stack.publishedAt);
				if (stack.type === 'space' || at === undefined) continue;
				const date = dateInZone(at, timeZone);
				if (date < from || date > to) continue;
				const space = spaceOf(context, stack);
				const entry = {
					title: listedTitle(stack) || 'Untitled',
					publishedAt: at,
					spaceName: space ? listedTitle(space) : '',
					state: at > Date.now() ? 'scheduled' : 'published',
					spaceLayout: String(space?.layout ?? bodyRecord(space?.properties).layout ?? '')
				};
				days.set(date, [...(days.get(date) ?? []), entry]);
			}
			return ok([...days].sort(([a], [b]) => a.localeCompare(b)).map(([date, entries]) => ({ date, entries })));
		}
	},
	{
		method: 'GET',
		path: '/membership/payouts/status',
		handler: (context) => ok({ chargesEnabled: editorSideOf(context.state).chargesEnabled || context.account?.chargesEnabled === true })
	}
];
