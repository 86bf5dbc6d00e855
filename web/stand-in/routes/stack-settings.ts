// Stack settings: the slug with the stack's new path and address, SEO texts,
// unpublishing (a scheduled newsletter is cancelled, a sending one paused), reset to the
// last published content, moving a story to another space (409 on a stale
// `expectedVersion`, 409 when the story's layout would change without
// `confirmLayoutChange`), removal of empty stacks only, the publishing rhythm's preview
// from a fixed table of sentences and its save (checked by the interface's own schedule
// model), and the account's phone number. The flags go through the generic PATCH of the
// stack table, which the repositories use for any field. Failures and latency come from
// the control API's rules like every other call.

import { bodyRecord, fail, notFound, ok, type RequestContext, type Route } from '../http-kit';
import { publicAddress, type ServiceRecord } from '../state';
import { spaceLayoutOf, storyLayoutFor } from '../../src/lib/content/space-layouts';
import { nextPublishingOccurrences, parsePublishingSchedule } from '../../src/lib/publish/publishing-schedule';
import { dateInZone, dayNumberOf, dateOfDayNumber, wallClockToUtc } from '../../src/lib/publish/time-zones';
import { announce } from './board-pages';
import { findVisible, visibleRecords } from './collection';

const slugPattern = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;

function touch(context: RequestContext, stack: ServiceRecord): void {
	const key = `stack:${stack.id}`;
	const next = Math.max(context.state.objectVersions.get(key) ?? 0, Number(stack.versionDraft ?? 0)) + 1;
	context.state.objectVersions.set(key, next);
	stack.versionDraft = next;
	stack.updatedAt = Date.now();
}

function parentPath(context: RequestContext, stack: ServiceRecord): string {
	const parent = typeof stack.stackId === 'string' ? context.state.collection('stack').get(stack.stackId) : undefined;
	return typeof parent?.path === 'string' ? parent.path : '';
}

/** The sentences the stand-in understands, each a rule in the schedule model's shape. */
function scheduleFor(text: string, timezone: string): Record<string, unknown> | null {
	const base = { version: 1, timezone, reminderDays: 1 };
	const today = dateInZone(Date.now(), timezone);
	switch (text.toLowerCase().replace(/\s+/g, ' ').replace(/\.$/, '')) {
		case 'every day at 7am':
			return { ...base, rule: { kind: 'daily', interval: 1 }, times: ['07:00'] };
		case 'every saturday at 6am':
			return { ...base, rule: { kind: 'weekly', interval: 1, weekdays: ['SA'] }, times: ['06:00'] };
		case 'every weekday at 8am':
			return { ...base, rule: { kind: 'weekly', interval: 1, weekdays: ['MO', 'TU', 'WE', 'TH', 'FR'] }, times: ['08:00'] };
		case 'every other thursday at 6pm': {
			// Anchored on the coming Thursday (day 0 of the day numbers was a Thursday).
			const day = dayNumberOf(today);
			const anchor = dateOfDayNumber(day + ((7 - (((day % 7) + 7) % 7)) % 7));
			return { ...base, rule: { kind: 'weekly-interval', interval: 2, weekdays: ['TH'], anchor }, times: ['18:00'] };
		}
		case 'on the first monday of every month at 9am':
			return { ...base, rule: { kind: 'monthly-ordinal', ordinal: 1, weekday: 'MO' }, times: ['09:00'] };
		case 'on the 15th of every month at noon':
			return { ...base, rule: { kind: 'monthly-day', monthday: 15 }, times: ['12:00'] };
		default:
			return null;
	}
}

export const stackSettingsRoutes: Route[] = [
	{
		method: 'PUT',
		path: '/stack/:id/slug',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			const slug = bodyRecord(context.body).slug;
			if (typeof slug !== 'string' || slug.length < 1 || slug.length > 100 || !slugPattern.test(slug)) {
				return fail(422, 'A slug may hold lowercase letters, digits and single hyphens (at most 100 characters).');
			}
			const taken = visibleRecords(context, 'stack').some(
				(other) => other.id !== stack.id && other.slug === slug && (other.stackId ?? null) === (stack.stackId ?? null)
			);
			if (taken) return fail(409, 'This URL slug is already in use.');
			stack.slug = slug;
			stack.path = `${parentPath(context, stack)}/${slug}`;
			stack.url = publicAddress(context.account, String(stack.path));
			stack.updatedAt = Date.now();
			return ok({ slug, url: stack.url, path: stack.path });
		}
	},
	{
		method: 'PATCH',
		path: '/stack/:id/seo',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			const { seoTitle, seoDescription } = bodyRecord(context.body);
			const within = (value: unknown, min: number, max: number) =>
				value === undefined || (typeof value === 'string' && value.length >= min && value.length <= max);
			if (!within(seoTitle, 2, 90)) return fail(422, 'SEO title must be between 2 and 90 characters');
			if (!within(seoDescription, 2, 155)) return fail(422, 'SEO description must be between 2 and 155 characters');
			if (seoTitle !== undefined) stack.seoTitle = seoTitle;
			if (seoDescription !== undefined) stack.seoDescription = seoDescription;
			stack.updatedAt = Date.now();
			return ok({ seoTitle: stack.seoTitle ?? '', seoDescription: stack.seoDescription ?? '' });
		}
	},
	{
		method: 'POST',
		path: '/stack/:id/unpublish',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			if (stack.type !== 'story') return fail(400, 'Only stories can be returned to draft');
			stack.publishedAt = null;
			stack.publicationState = 'draft';
			if (stack.newsletterStatus === 'scheduled') {
				// The cancelled newsletter waits again, so the story can be published with it later.
				stack.newsletterStatus = 'pending';
				stack.newsletterScheduledAt = null;
			} else if (stack.newsletterStatus === 'sending') {
				stack.newsletterStatus = 'paused';
			}
			stack.updatedAt = Date.now();
			announce(context, 'stack', stack.id, 'updated');
			return ok({ publishedAt: null, newsletterStatus: stack.newsletterStatus ?? null, newsletterScheduledAt: stack.newsletterScheduledAt ?? null });
		}
	},
	{
		method: 'POST',
		path: '/stack/:id/reset',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			if (stack.type !== 'story') return fail(400, 'Only stories can be reset');
			if (stack.contentPublished && typeof stack.contentPublished === 'object') {
				stack.contentDraft = JSON.parse(JSON.stringify(stack.contentPublished));
			}
			touch(context, stack);
			return ok({ reset: true });
		}
	},
	{
		method: 'POST',
		path: '/stack/:id/move',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			if (stack.type !== 'story') return fail(400, 'Only stories can be moved');
			const { targetSpaceId, expectedVersion, confirmLayoutChange } = bodyRecord(context.body);
			if (expectedVersion !== Number(stack.versionDraft ?? 0)) {
				return fail(409, 'The story changed meanwhile. Reload it and try again.', 'conflict', { version: stack.versionDraft });
			}
			const target = typeof targetSpaceId === 'string' ? findVisible(context, 'stack', targetSpaceId) : undefined;
			if (!target || target.type !== 'space') return notFound('Space not found');
			if (target.id === stack.stackId) return fail(400, 'The story is already in this space');
			const targetLayout = spaceLayoutOf(target);
			const printZine = stack.layout === 'print-zine';
			if (printZine && targetLayout !== 'zine' && targetLayout !== 'print') return fail(400, 'This space does not take print zines');
			const layout = printZine ? 'print-zine' : storyLayoutFor(targetLayout);
			if (!printZine && layout === 'print-zine') return fail(400, 'Only print zines can move to this space');
			if (layout !== stack.layout && confirmLayoutChange !== true) {
				return fail(409, 'Moving to this space changes the story’s layout; confirm the change.', 'layout_change');
			}
			stack.stackId = target.id;
			stack.layout = layout;
			stack.path = `${typeof target.path === 'string' ? target.path : ''}/${String(stack.slug ?? stack.id)}`;
			stack.url = publicAddress(context.account, String(stack.path));
			touch(context, stack);
			return ok({ moved: true });
		}
	},
	{
		method: 'DELETE',
		path: '/stack/:id',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			const children = visibleRecords(context, 'stack').filter((other) => other.stackId === stack.id).length;
			if (children > 0) return fail(409, `This space still holds ${children} element(s).`);
			context.state.collection('stack').delete(stack.id);
			return { status: 204 };
		}
	},
	{
		method: 'POST',
		path: '/stack/:id/publishing-schedule/preview',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			const { text, timeZone, idempotencyKey } = bodyRecord(context.body);
			if (typeof idempotencyKey !== 'string' || idempotencyKey === '') return fail(400, 'idempotencyKey is required');
			if (typeof text !== 'string' || text.trim() === '' || text.length > 500) return fail(422, 'Describe the rhythm in at most 500 characters');
			if (typeof timeZone !== 'string' || wallClockToUtc('2026-01-01', '00:00', timeZone).status === 'invalid') return fail(400, 'Invalid timezone');
			const value = scheduleFor(text.trim(), timeZone);
			if (!value) return fail(422, 'That rhythm could not be understood. Try one of the examples.');
			const schedule = parsePublishingSchedule(value);
			const occurrences = nextPublishingOccurrences(schedule, Date.now(), 5).map((instant) => new Date(instant).toISOString());
			return ok({ schedule, occurrences });
		}
	},
	{
		method: 'PUT',
		path: '/stack/:id/publishing-schedule',
		handler: (context) => {
			const stack = findVisible(context, 'stack', context.params.id);
			if (!stack) return notFound('Stack not found');
			if (stack.type !== 'space') return fail(400, 'Only spaces have a publishing rhythm');
			const { value } = bodyRecord(context.body);
			if (value === null) {
				stack.publishingSchedule = null;
			} else {
				try {
					stack.publishingSchedule = parsePublishingSchedule(value);
				} catch (error) {
					return fail(422, error instanceof Error ? error.message : 'Invalid publishing schedule');
				}
			}
			stack.updatedAt = Date.now();
			return ok({ publishingSchedule: stack.publishingSchedule });
		}
	},
	{
		method: 'GET',
		path: '/account/phone',
		handler: (context) => {
			const phone = context.account?.phoneNumber;
			return ok({ phoneNumber: typeof phone === 'string' && phone ? phone : null });
		}
	}
];
