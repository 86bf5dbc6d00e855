/**
 * What a story carousel shows beside its cards: each story's state text, the letter
 * standing in for a missing picture, and the countdown to the space's next planned
 * publication with how ready that publication is. Pure: the clock's reading comes
 * in as `now`; StoryCarousel.svelte draws the result.
 */
import { format } from 'date-fns';
import { isWithinTwelveHours, nextPublishingOccurrences, parsePublishingSchedule } from '$lib/publish/publishing-schedule';
import { dayDiffInZone, withZoneName } from '$lib/publish/time-zones';
import { instantOf, publicationStateOf, type PublicationState } from '$lib/publish/visibility';
import { imageAddress } from '$lib/links/links';
import { stackTitle } from '$lib/content/stack-title';

/** One story of a carousel. */
export interface CarouselStory {
	id: string;
	title?: string | null;
	path?: string | null;
	thumbnailUrl?: string | null;
	coverImageUrl?: string | null;
	publicationState?: PublicationState | null;
	publishedAt?: number | string | Date | null;
}

/** "Scheduled · 05. Mar 18:00 GMT+1": the reader's own clock, named. */
export function scheduledStateText(at: number): string {
	return `Scheduled · ${withZoneName(format(at, 'dd. MMM HH:mm'), at)}`;
}

/** "Published", "Scheduled · 05. Mar 18:00 GMT+1", or "Draft". */
export function storyStateLabel(story: Pick<CarouselStory, 'publicationState' | 'publishedAt'>): string {
	if (story.publicationState === 'published') return 'Published';
	const at = instantOf(story.publishedAt);
	if (story.publicationState === 'scheduled' && at !== undefined) return scheduledStateText(at);
	return 'Draft';
}

/** The card's picture: its cover, else its thumbnail, else none. */
export function storyImageOf(story: Pick<CarouselStory, 'coverImageUrl' | 'thumbnailUrl'>): string | null {
	return imageAddress(story.coverImageUrl) || imageAddress(story.thumbnailUrl) || null;
}

/** The letter drawn where a story has no picture: its title's first, upper-cased, "S" without a title. */
export function storyInitial(title: string | null | undefined): string {
	const first = [...(title?.trim() ?? '')][0];
	return first ? first.toUpperCase() : 'S';
}

const text = (value: unknown) => (typeof value === 'string' ? value : null);

/**
 * A carousel story from a service record or a story summary (which names itself in
 * `stackId`). A record is known by its draft's title, the one every rename writes (a
 * summary carries only its `title`). A record with a publication time decides its state
 * from it and `now`; otherwise the state the service gave, else draft.
 */
export function carouselStoryOf(record: Record<string, unknown>, now: number): CarouselStory {
	const publishedAt = record.publishedAt as CarouselStory['publishedAt'];
	const given = record.publicationState;
	const publicationState: PublicationState =
		instantOf(publishedAt) !== undefined
			? publicationStateOf({ publishedAt }, now)
			: given === 'scheduled' || given === 'published'
				? given
				: 'draft';
	const content = (record.contentDraft ?? record.content) as { thumbnailUrl?: unknown; cover?: { imageUrl?: unknown } | null } | null | undefined;
	return {
		id: String(record.id ?? record.stackId ?? ''),
		title: stackTitle(record) || null,
		path: text(record.path),
		thumbnailUrl: text(record.thumbnailUrl) ?? text(content?.thumbnailUrl),
		coverImageUrl: text(record.coverImageUrl) ?? text(content?.cover?.imageUrl),
		publicationState,
		publishedAt: publishedAt ?? null
	};
}

export type Readiness = 'scheduled' | 'draft' | 'empty';

export const readinessLabels: Readonly<Record<Readiness, string>> = {
	scheduled: 'Publication scheduled',
	draft: 'Draft available',
	empty: 'Nothing scheduled'
};

/** Scheduled when a scheduled story lands within twelve hours of the occurrence; else whether a draft waits. */
export function readinessOf(occurrence: number, stories: readonly Pick<CarouselStory, 'publicationState' | 'publishedAt'>[]): Readiness {
	const scheduled = stories
		.filter((story) => story.publicationState === 'scheduled')
		.map((story) => instantOf(story.publishedAt))
		.filter((at): at is number => at !== undefined);
	if (isWithinTwelveHours(occurrence, scheduled)) return 'scheduled';
	if (stories.some((story) => (story.publicationState ?? 'draft') === 'draft')) return 'draft';
	return 'empty';
}

/** "Today" for the occurrence's own day (or an earlier one), else "3 days remaining". */
export function daysRemainingText(days: number): string {
	if (days <= 0) return 'Today';
	return `${days} ${days === 1 ? 'day' : 'days'} remaining`;
}

export interface Countdown {
	occurrence: number;
	days: string;
	/** Null when the carousel was given no stories to weigh. */
	readiness: Readiness | null;
	/** The occurrence in the schedule's zone, in words. */
	tooltip: string;
	/** Days, readiness and tooltip joined for assistive technology. */
	label: string;
}

/**
 * The countdown to the next publication of a space's schedule, seen at `now`. Null
 * when the space has no valid schedule or anything in the calculation fails: a
 * broken rhythm hides the countdown rather than the carousel.
 */
export function storyCountdown(scheduleValue: unknown, now: number, scheduleStories?: readonly CarouselStory[] | null): Countdown | null {
	if (scheduleValue === null || scheduleValue === undefined) return null;
	try {
		const schedule = parsePublishingSchedule(scheduleValue);
		const [occurrence] = nextPublishingOccurrences(schedule, now, 1);
		if (occurrence === undefined) return null;
		const days = daysRemainingText(dayDiffInZone(now, occurrence, schedule.timezone));
		const readiness = scheduleStories ? readinessOf(occurrence, scheduleStories) : null;
		const tooltip = new Intl.DateTimeFormat('en-US', {
			timeZone: schedule.timezone,
			weekday: 'long',
			day: 'numeric',
			month: 'long',
			year: 'numeric',
			hour: 'numeric',
			minute: '2-digit'
		}).format(occurrence);
		const label = [days, readiness ? readinessLabels[readiness] : null, tooltip].filter(Boolean).join('. ');
		return { occurrence, days, readiness, tooltip, label };
	} catch {
		return null;
	}
}
