import { describe, expect, it } from 'vitest';
import { zoneNameAt } from '$lib/publish/time-zones';
import { carouselStoryOf, readinessOf, storyCountdown, storyInitial, storyStateLabel, type CarouselStory } from './story-carousel';

const hour = 3_600_000;
// Daily at 18:00 in Berlin (17:00 UTC in March).
const daily = { version: 1, timezone: 'Europe/Berlin', rule: { kind: 'daily', interval: 1 }, times: ['18:00'], reminderDays: 1 };
const thursdays = { ...daily, rule: { kind: 'weekly', interval: 1, weekdays: ['TH'] } };
const thursdayMorning = Date.UTC(2026, 2, 5, 9, 0); // Thursday 5 March 2026, 10:00 in Berlin
const nextSix = Date.UTC(2026, 2, 5, 17, 0);

describe('storyStateLabel', () => {
	it.each([
		['published', 'published', Date.UTC(2026, 0, 1), 'Published'],
		['scheduled with a date', 'scheduled', new Date(2026, 2, 5, 18, 7).getTime(), `Scheduled · 05. Mar 18:07 ${zoneNameAt(new Date(2026, 2, 5, 18, 7).getTime())}`],
		['scheduled as date text', 'scheduled', new Date(2026, 11, 24, 9, 30).toISOString(), `Scheduled · 24. Dec 09:30 ${zoneNameAt(new Date(2026, 11, 24, 9, 30).getTime())}`],
		['scheduled without a date', 'scheduled', null, 'Draft'],
		['draft', 'draft', null, 'Draft'],
		['without a state', null, null, 'Draft']
	] as const)('%s reads %j', (_name, publicationState, publishedAt, label) => {
		expect(storyStateLabel({ publicationState, publishedAt })).toBe(label);
	});
});

describe('carousel stories', () => {
	it('takes the state from the publication time when the record has one, else the state given', () => {
		const now = Date.UTC(2026, 2, 5);
		expect(carouselStoryOf({ id: 'a', publishedAt: now + hour }, now).publicationState).toBe('scheduled');
		expect(carouselStoryOf({ id: 'a', publishedAt: now, publicationState: 'scheduled' }, now).publicationState).toBe('published');
		expect(carouselStoryOf({ stackId: 'b', publicationState: 'scheduled' }, now)).toMatchObject({ id: 'b', publicationState: 'scheduled' });
		expect(carouselStoryOf({ id: 'c', publicationState: 'odd' }, now).publicationState).toBe('draft');
		expect(carouselStoryOf({ id: 'd', title: 7, contentDraft: { thumbnailUrl: 't.jpg', cover: { imageUrl: 'c.jpg' } } }, now)).toMatchObject({
			title: null,
			thumbnailUrl: 't.jpg',
			coverImageUrl: 'c.jpg'
		});
	});

	it.each([
		['a record renamed in its draft', { id: 'r', title: 'Summer Trip', contentDraft: { title: 'Harbour at dusk' } }, 'Harbour at dusk'],
		['a record with an empty draft title', { id: 'r', title: 'Summer Trip', contentDraft: { title: '  ' } }, 'Summer Trip'],
		['a summary', { stackId: 's', title: 'Harbour at dusk' }, 'Harbour at dusk'],
		['neither', { id: 'n', contentDraft: {} }, null]
	])('names %s by its current title', (_name, record, title) => {
		expect(carouselStoryOf(record, 0).title).toBe(title);
	});

	it.each([
		['sea notes', 'S'],
		['ölfarben', 'Ö'],
		['  ', 'S'],
		[null, 'S'],
		['😀 smile', '😀']
	])('a card without picture titled %j shows %s', (title, letter) => {
		expect(storyInitial(title)).toBe(letter);
	});
});

describe('storyCountdown', () => {
	it.each([
		['no schedule', null],
		['a schedule that does not parse', { ...daily, times: [] }],
		['an unknown zone', { ...daily, timezone: 'Mars/Olympus' }]
	])('shows nothing for %s', (_name, schedule) => {
		expect(storyCountdown(schedule, thursdayMorning, [])).toBeNull();
	});

	it.each([
		['later today', daily, thursdayMorning, 'Today'],
		['tomorrow, past today’s time', daily, Date.UTC(2026, 2, 5, 18, 0), '1 day remaining'],
		['next week’s Thursday', thursdays, Date.UTC(2026, 2, 5, 18, 0), '7 days remaining'],
		['Thursday seen on Monday', thursdays, Date.UTC(2026, 2, 2, 12, 0), '3 days remaining'],
		// 00:30 on Thursday in Berlin is still Wednesday in UTC: the schedule's zone decides the day.
		['the zone’s calendar, not UTC’s', thursdays, Date.UTC(2026, 2, 4, 23, 30), 'Today']
	])('counts %s as %j', (_name, schedule, now, days) => {
		expect(storyCountdown(schedule, now)?.days).toBe(days);
	});

	it('describes the occurrence in the schedule zone and joins the parts for the label', () => {
		const countdown = storyCountdown(daily, thursdayMorning, [{ id: 'a', publicationState: 'draft' }])!;
		expect(countdown.occurrence).toBe(nextSix);
		expect(countdown.tooltip).toMatch(/^Thursday, March 5, 2026.*6:00\s?PM$/);
		expect(countdown.label).toBe(`Today. Draft available. ${countdown.tooltip}`);
		expect(storyCountdown(daily, thursdayMorning)).toMatchObject({ readiness: null, label: `Today. ${countdown.tooltip}` });
	});
});

describe('readinessOf', () => {
	const scheduled = (at: number): CarouselStory => ({ id: `s${at}`, publicationState: 'scheduled', publishedAt: at });
	const draft: CarouselStory = { id: 'd', publicationState: 'draft' };
	const published: CarouselStory = { id: 'p', publicationState: 'published', publishedAt: nextSix };

	it.each([
		['a scheduled story 11 h before', [scheduled(nextSix - 11 * hour)], 'scheduled'],
		['one exactly 12 h before', [scheduled(nextSix - 12 * hour)], 'scheduled'],
		['one exactly 12 h after', [scheduled(nextSix + 12 * hour), draft], 'scheduled'],
		['one a minute too early, with a draft', [scheduled(nextSix - 12 * hour - 60_000), draft], 'draft'],
		['one a minute too late, alone', [scheduled(nextSix + 12 * hour + 60_000)], 'empty'],
		['a published story at the very time', [published], 'empty'],
		['a draft', [published, draft], 'draft'],
		['no stories', [], 'empty']
	])('%s gives %s', (_name, stories, readiness) => {
		expect(readinessOf(nextSix, stories)).toBe(readiness);
	});
});
