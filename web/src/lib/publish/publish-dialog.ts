// The rules of the publish dialog, apart from its drawing: where it opens, what the
// quick choices pick, the time list, the checks on a scheduled time, the newsletter
// destination's state and wording, the audiences offered, when the button works, what
// it says, and the request it sends. Pure: the present time and the zone come in as
// arguments.

import { imageAddress } from '$lib/links/links';
import { shownName } from '$lib/ui/text';
import { formatDateTimeOrDash, isNewsletterChangeable, scheduledPublicationOf, type PublishStack } from './publication';
import { addDaysToDate, dateInZone, dateTimeInZone, utcMidnightOf, wallClockToUtc, weekdayOf, type WallClockResolution } from './time-zones';

export type PublishMode = 'now' | 'schedule';
export type QuickChoice = 'now' | 'tomorrow' | 'next-week' | 'this-weekend' | 'sunrise';

export const quickChoices: ReadonlyArray<{ id: QuickChoice; label: string }> = [
	{ id: 'now', label: 'Now' },
	{ id: 'tomorrow', label: 'Tomorrow' },
	{ id: 'next-week', label: 'Next week' },
	{ id: 'this-weekend', label: 'This weekend' },
	{ id: 'sunrise', label: 'At sunrise' }
];

export const sunriseTime = '06:00';

export interface OpeningState {
	mode: PublishMode;
	quickChoice: QuickChoice | null;
	date: string;
	time: string;
	newsletter: boolean;
	audience: string;
}

/** The next full hour of the local clock, as date and time in the zone. */
export function nextFullHour(now: number, timeZone: string): { date: string; time: string } {
	const next = new Date(now);
	next.setHours(next.getHours() + 1, 0, 0, 0);
	return dateTimeInZone(next.getTime(), timeZone);
}

/**
 * The date and time the picker shows: the present while "Now" is chosen (the chosen
 * schedule waits behind it, for when the user picks a later time), else the schedule.
 */
export function shownWhen(mode: PublishMode, chosen: { date: string; time: string }, timeZone: string, now: number): { date: string; time: string } {
	return mode === 'now' ? dateTimeInZone(now, timeZone) : chosen;
}

/** Where the dialog starts: on the stack's scheduled publication when it has one. */
export function openingState(stack: PublishStack, mode: PublishMode, timeZone: string, now: number): OpeningState {
	const audience = stack.visibility || 'public';
	const scheduled = scheduledPublicationOf(stack, timeZone, now);
	if (scheduled) {
		return { mode: 'schedule', quickChoice: null, date: scheduled.date, time: scheduled.time, newsletter: scheduled.newsletter, audience };
	}
	const { date, time } = nextFullHour(now, timeZone);
	return { mode, quickChoice: mode === 'now' ? 'now' : null, date, time, newsletter: false, audience };
}

/** The date (and for sunrise the time) a quick choice picks, from today in the zone. */
export function quickChoiceDate(choice: Exclude<QuickChoice, 'now'>, today: string): { date: string; time?: string } {
	switch (choice) {
		case 'tomorrow':
			return { date: addDaysToDate(today, 1) };
		case 'next-week':
			return { date: addDaysToDate(today, 7) };
		case 'this-weekend': {
			// The next Saturday; on a Saturday, the one a week later.
			const days = (6 - weekdayOf(today) + 7) % 7 || 7;
			return { date: addDaysToDate(today, days) };
		}
		case 'sunrise':
			return { date: addDaysToDate(today, 1), time: sunriseTime };
	}
}

/** Every half hour of the day, plus the chosen time when it is off that grid. */
export function timeListFor(chosen: string): string[] {
	const grid = Array.from({ length: 48 }, (_, index) => `${String(Math.floor(index / 2)).padStart(2, '0')}:${index % 2 ? '30' : '00'}`);
	if (!/^([01]\d|2[0-3]):[0-5]\d$/.test(chosen) || grid.includes(chosen)) return grid;
	return [...grid, chosen].sort();
}

export const scheduleMessages = {
	invalid: 'Pick a valid date and time.',
	nonexistent: 'This time does not exist on that date (daylight saving jump). Pick another time.',
	past: 'Pick a time in the future.'
} as const;

export interface ScheduleCheck {
	resolution: WallClockResolution;
	/** What stops the schedule, shown as an alert. */
	alert?: string;
	/** What the user should know about a time that happens twice. */
	note?: string;
}

export function checkSchedule(date: string, time: string, timeZone: string, now: number): ScheduleCheck {
	const resolution = wallClockToUtc(date, time, timeZone);
	if (resolution.status === 'invalid') return { resolution, alert: scheduleMessages.invalid };
	if (resolution.status === 'nonexistent') return { resolution, alert: scheduleMessages.nonexistent };
	if (resolution.utc === null || resolution.utc <= now) return { resolution, alert: scheduleMessages.past };
	if (resolution.status === 'ambiguous') {
		const utc = new Date(resolution.utc);
		const clock = `${String(utc.getUTCHours()).padStart(2, '0')}:${String(utc.getUTCMinutes()).padStart(2, '0')}`;
		return { resolution, note: `This time occurs twice (clocks fall back); the earlier occurrence (UTC ${clock}) will be used.` };
	}
	return { resolution };
}

/** A recipient estimate: asked and not answered, answered, or unknown (not asked, or failed). */
export type Estimate = { kind: 'pending' } | { kind: 'count'; count: number; at: number } | { kind: 'unknown' };

export interface NewsletterState {
	locked: boolean;
	possible: boolean;
	selectable: boolean;
}

/** Whether the story could go out as a newsletter at all, whatever the audience. */
export function isNewsletterPossible(stack: PublishStack): boolean {
	return isNewsletterChangeable(stack.newsletterStatus) && stack.layout !== 'print-zine' && !stack.newsletterDisabled && Boolean(stack.stackId);
}

export function newsletterStateOf(stack: PublishStack, estimate: Estimate, scheduledWithNewsletter: boolean): NewsletterState {
	const locked = !isNewsletterChangeable(stack.newsletterStatus);
	const possible = isNewsletterPossible(stack);
	const estimateIsZero = estimate.kind === 'count' && estimate.count === 0;
	return { locked, possible, selectable: possible && (!estimateIsZero || scheduledWithNewsletter) };
}

/** The line under the newsletter destination; the first case that applies wins. */
export function newsletterDescription(stack: PublishStack, state: NewsletterState, estimate: Estimate, timeZone: string): string {
	switch (stack.newsletterStatus) {
		case 'sent':
			return stack.newsletterSentAt ? `Sent on ${formatDateTimeOrDash(stack.newsletterSentAt)}.` : 'Already sent.';
		case 'sending':
			return 'Sending now.';
		case 'paused':
			return 'Sending is paused.';
	}
	if (!state.possible) return stack.newsletterDisabled ? 'Newsletter is disabled for this story.' : 'This story has no space to send from.';
	if (estimate.kind === 'pending') return 'Estimating recipients…';
	// A failed estimate leaves no number to show; saying so beats a made-up count.
	if (estimate.kind === 'unknown') return 'Recipients could not be estimated; the final list is built at send time.';
	if (estimate.count === 0) return 'No subscribers yet. Add subscribers to send this story.';
	const noun = estimate.count === 1 ? 'recipient' : 'recipients';
	const time = dateTimeInZone(estimate.at, timeZone).time;
	return `≈ ${estimate.count} ${noun} (estimated · ${time}; final list is built at send time)`;
}

export const addSubscribersPath = '/account/audience?mode=add&method=manual';

export interface AudienceOption {
	value: string;
	label: string;
}

const keptAudiences: Record<string, string> = { unlisted: 'Unlisted', private: 'Private', subscribers: 'Subscribers' };

/** The offered audiences; unlisted, private and subscribers only to keep an existing choice. */
export function audienceOptions(current: string): AudienceOption[] {
	const options: AudienceOption[] = [
		{ value: 'public', label: 'Public' },
		{ value: 'closeCircle', label: 'Close circle' },
		{ value: 'paid', label: 'Paid Members' }
	];
	if (Object.hasOwn(keptAudiences, current)) options.push({ value: current, label: keptAudiences[current] });
	return options;
}

export interface PublishReadiness {
	publishing: boolean;
	published: boolean;
	platform: boolean;
	newsletter: boolean;
	newsletterSelectable: boolean;
	mode: PublishMode;
	check: ScheduleCheck;
}

export function canPublish(state: PublishReadiness): boolean {
	if (state.publishing || state.published) return false;
	if (!state.platform && !(state.newsletter && state.newsletterSelectable)) return false;
	return state.mode === 'now' || (state.check.alert === undefined && state.check.resolution.utc !== null);
}

export interface PublishRequestBody {
	expectedVersion: number;
	schedule:
		| { now: true; timeZone: string }
		| { localDate: string; localTime: string; timeZone: string; scheduledAtUtc: string };
	platform?: { visibility: string };
	newsletter?: true;
}

export interface PublishChoices {
	versionDraft: number;
	mode: PublishMode;
	date: string;
	time: string;
	timeZone: string;
	utc: number | null;
	platform: boolean;
	audience: string;
	newsletter: boolean;
	newsletterSelectable: boolean;
}

export function publishRequestBody(choices: PublishChoices): PublishRequestBody {
	const schedule: PublishRequestBody['schedule'] =
		choices.mode === 'now' || choices.utc === null
			? { now: true, timeZone: choices.timeZone }
			: { localDate: choices.date, localTime: choices.time, timeZone: choices.timeZone, scheduledAtUtc: new Date(choices.utc).toISOString() };
	const body: PublishRequestBody = { expectedVersion: choices.versionDraft, schedule };
	if (choices.platform) body.platform = { visibility: choices.audience };
	if (choices.newsletter && choices.newsletterSelectable) body.newsletter = true;
	return body;
}

/** "Mar 29": month and day of a calendar date, never shifted by the viewer's zone. */
export function monthDayText(date: string): string {
	const midnight = utcMidnightOf(date);
	if (midnight === undefined) return date;
	return new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' }).format(midnight);
}

/** "Sunday, Mar 29, 2026". */
export function dateSummaryText(date: string): string {
	const midnight = utcMidnightOf(date);
	if (midnight === undefined) return date;
	return new Intl.DateTimeFormat('en-US', { weekday: 'long', month: 'short', day: 'numeric', year: 'numeric', timeZone: 'UTC' }).format(midnight);
}

export function publishButtonText(state: { publishing: boolean; published: boolean; mode: PublishMode; date: string; time: string }): string {
	if (state.published) return 'Done';
	if (state.publishing) return 'Publishing…';
	if (state.mode === 'now') return 'Publish now';
	return `Schedule publication on ${monthDayText(state.date)} at ${state.time}`;
}

/** The draft title without markup, "Untitled" when nothing is left. */
/**
 * The picture beside the story's title: a moment's first photo; else the draft's
 * thumbnail, its cover image, the published thumbnail, and last the story's hero photo
 * (its space block's first photo, else the first of its photos), so a story whose cover
 * is one of its own photos never shows an empty square. `photo` gives the address of a
 * media that is a loaded image, else undefined; addresses pass the image check.
 */
export function dialogThumbnailOf(stack: PublishStack, photo: (mediaId: string) => string | undefined): string | undefined {
	const draft = stack.contentDraft;
	const mediaIds = Array.isArray(draft?.mediaIds) ? draft.mediaIds.filter((id): id is string => typeof id === 'string') : [];
	const firstPhoto = (ids: readonly string[]) => ids.map(photo).find((url) => url !== undefined);
	if (stack.layout === 'moment') {
		const first = mediaIds.length > 0 ? photo(mediaIds[0]) : undefined;
		if (first) return first;
	}
	const spaceSlots = (stack.spaceBlock as { slots?: unknown } | null | undefined)?.slots;
	const heroIds = Array.isArray(spaceSlots)
		? spaceSlots.map((slot) => (slot as { primaryMediaId?: unknown } | null)?.primaryMediaId).filter((id): id is string => typeof id === 'string' && id !== '')
		: [];
	return (
		imageAddress(draft?.thumbnailUrl) ||
		imageAddress(draft?.cover?.imageUrl) ||
		imageAddress(stack.content?.thumbnailUrl) ||
		firstPhoto(heroIds.slice(0, 1)) ||
		firstPhoto(mediaIds) ||
		undefined
	);
}

export function plainTitle(title: unknown): string {
	const text = typeof title === 'string' ? shownName(title.replace(/<[^>]*>/g, '')).trim() : '';
	return text === '' ? 'Untitled' : text;
}

export function todayIn(timeZone: string, now: number): string {
	return dateInZone(now, timeZone);
}
