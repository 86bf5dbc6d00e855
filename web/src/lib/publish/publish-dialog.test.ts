import { describe, expect, it } from 'vitest';
import {
	audienceOptions,
	canPublish,
	checkSchedule,
	dateSummaryText,
	dialogThumbnailOf,
	monthDayText,
	newsletterDescription,
	newsletterStateOf,
	openingState,
	plainTitle,
	publishButtonText,
	publishRequestBody,
	quickChoiceDate,
	shownWhen,
	timeListFor,
	type Estimate,
	type PublishChoices,
	type PublishReadiness
} from './publish-dialog';
import type { PublishStack } from './publication';

const at = (iso: string) => Date.parse(iso);
const now = at('2026-03-20T10:17:00Z');

describe('quick choices', () => {
	it.each([
		['Monday', '2026-03-23', '2026-03-28'],
		['Tuesday', '2026-03-24', '2026-03-28'],
		['Wednesday', '2026-03-25', '2026-03-28'],
		['Thursday', '2026-03-26', '2026-03-28'],
		['Friday', '2026-03-27', '2026-03-28'],
		['Saturday (the one after)', '2026-03-28', '2026-04-04'],
		['Sunday', '2026-03-29', '2026-04-04']
	])('"This weekend" on a %s', (_day, today, saturday) => {
		expect(quickChoiceDate('this-weekend', today)).toEqual({ date: saturday });
	});

	it.each([
		['tomorrow', '2026-02-28', { date: '2026-03-01' }],
		['next-week', '2026-12-28', { date: '2027-01-04' }],
		['sunrise', '2026-03-28', { date: '2026-03-29', time: '06:00' }]
	] as const)('%s from %s', (choice, today, picked) => expect(quickChoiceDate(choice, today)).toEqual(picked));
});

describe('opening state', () => {
	const story: PublishStack = { id: 's1', visibility: 'closeCircle' };

	it('opens on the next full hour with "Now" marked', () => {
		const opened = openingState(story, 'now', 'UTC', now);
		expect(opened).toEqual({ mode: 'now', quickChoice: 'now', date: '2026-03-20', time: '11:00', newsletter: false, audience: 'closeCircle' });
	});

	it('shows the present while "Now" is chosen and the schedule otherwise', () => {
		const chosen = { date: '2026-03-20', time: '11:00' };
		expect(shownWhen('now', chosen, 'UTC', now)).toEqual({ date: '2026-03-20', time: '10:17' });
		expect(shownWhen('now', chosen, 'Asia/Tokyo', now)).toEqual({ date: '2026-03-20', time: '19:17' });
		expect(shownWhen('schedule', chosen, 'UTC', now)).toEqual(chosen);
	});

	it('opens in schedule mode on a scheduled publication, newsletter ticked when it goes along', () => {
		const scheduled = {
			...story,
			visibility: undefined,
			publishedAt: at('2026-03-29T01:00:00Z'),
			newsletterStatus: 'scheduled',
			newsletterScheduledAt: at('2026-03-29T01:00:00Z')
		};
		expect(openingState(scheduled, 'now', 'Europe/Berlin', now)).toEqual({
			mode: 'schedule',
			quickChoice: null,
			date: '2026-03-29',
			time: '03:00',
			newsletter: true,
			audience: 'public'
		});
	});
});

describe('time list', () => {
	it('is the half-hour grid', () => {
		const list = timeListFor('09:30');
		expect(list).toHaveLength(48);
		expect([list[0], list[1], list[47]]).toEqual(['00:00', '00:30', '23:30']);
	});

	it('adds an off-grid choice in order', () => {
		const list = timeListFor('09:15');
		expect(list).toHaveLength(49);
		expect(list.slice(18, 21)).toEqual(['09:00', '09:15', '09:30']);
	});
});

describe('schedule checks', () => {
	it.each([
		['an unreal date', '2026-02-30', '12:00', 'Pick a valid date and time.', undefined],
		['the spring-forward gap', '2026-03-29', '02:30', 'This time does not exist on that date (daylight saving jump). Pick another time.', undefined],
		['the past', '2026-03-20', '11:00', 'Pick a time in the future.', undefined],
		['a valid future time', '2026-03-29', '03:00', undefined, undefined],
		['the repeated hour', '2026-10-25', '02:30', undefined, 'This time occurs twice (clocks fall back); the earlier occurrence (UTC 00:30) will be used.']
	])('%s', (_name, date, time, alert, note) => {
		const check = checkSchedule(date, time, 'Europe/Berlin', now);
		expect(check.alert).toBe(alert);
		expect(check.note).toBe(note);
	});
});

describe('publish button', () => {
	const future = checkSchedule('2026-03-29', '03:00', 'Europe/Berlin', now);
	const gap = checkSchedule('2026-03-29', '02:30', 'Europe/Berlin', now);
	const base: PublishReadiness = {
		publishing: false,
		published: false,
		platform: true,
		newsletter: false,
		newsletterSelectable: true,
		mode: 'now',
		check: gap
	};

	it.each<[string, Partial<PublishReadiness>, boolean]>([
		['now with the platform (a bad schedule does not matter)', {}, true],
		['while publishing', { publishing: true }, false],
		['once published', { published: true }, false],
		['no destination', { platform: false }, false],
		['only the newsletter, selectable', { platform: false, newsletter: true }, true],
		['only the newsletter, not selectable', { platform: false, newsletter: true, newsletterSelectable: false }, false],
		['scheduled into a gap', { mode: 'schedule' }, false],
		['scheduled at a valid time', { mode: 'schedule', check: future }, true]
	])('%s → %s', (_name, change, enabled) => expect(canPublish({ ...base, ...change })).toBe(enabled));

	it.each([
		[{ publishing: true, published: false, mode: 'now' as const }, 'Publishing…'],
		[{ publishing: false, published: true, mode: 'now' as const }, 'Done'],
		[{ publishing: false, published: false, mode: 'now' as const }, 'Publish now'],
		[{ publishing: false, published: false, mode: 'schedule' as const }, 'Schedule publication on Mar 29 at 03:00']
	])('says %j → %s', (state, text) => expect(publishButtonText({ ...state, date: '2026-03-29', time: '03:00' })).toBe(text));
});

describe('publish request', () => {
	const choices: PublishChoices = {
		versionDraft: 7,
		mode: 'schedule',
		date: '2026-03-29',
		time: '03:00',
		timeZone: 'Europe/Berlin',
		utc: at('2026-03-29T01:00:00Z'),
		platform: true,
		audience: 'paid',
		newsletter: true,
		newsletterSelectable: true
	};

	it('schedules with the resolved instant, the audience and the newsletter', () => {
		expect(publishRequestBody(choices)).toEqual({
			expectedVersion: 7,
			schedule: { localDate: '2026-03-29', localTime: '03:00', timeZone: 'Europe/Berlin', scheduledAtUtc: '2026-03-29T01:00:00.000Z' },
			platform: { visibility: 'paid' },
			newsletter: true
		});
	});

	it('publishes now and leaves out what is not ticked or not selectable', () => {
		expect(publishRequestBody({ ...choices, mode: 'now', platform: false, newsletterSelectable: false })).toEqual({
			expectedVersion: 7,
			schedule: { now: true, timeZone: 'Europe/Berlin' }
		});
	});
});

describe('newsletter destination', () => {
	const story: PublishStack = { id: 's1', stackId: 'space-1', layout: 'article', newsletterStatus: 'pending' };
	const counted = (count: number): Estimate => ({ kind: 'count', count, at: at('2026-03-20T13:05:00Z') });

	it.each<[string, PublishStack, Estimate, boolean, { locked: boolean; possible: boolean; selectable: boolean }]>([
		['pending with subscribers', story, counted(3), false, { locked: false, possible: true, selectable: true }],
		['estimate running counts as not 0', story, { kind: 'pending' }, false, { locked: false, possible: true, selectable: true }],
		['no subscribers', story, counted(0), false, { locked: false, possible: true, selectable: false }],
		['no subscribers but already scheduled with it', story, counted(0), true, { locked: false, possible: true, selectable: true }],
		['sent', { ...story, newsletterStatus: 'sent' }, counted(3), false, { locked: true, possible: false, selectable: false }],
		['no status', { ...story, newsletterStatus: undefined }, counted(3), false, { locked: true, possible: false, selectable: false }],
		['print zine', { ...story, layout: 'print-zine' }, counted(3), false, { locked: false, possible: false, selectable: false }],
		['disabled', { ...story, newsletterDisabled: true }, counted(3), false, { locked: false, possible: false, selectable: false }],
		['no space', { ...story, stackId: null }, counted(3), false, { locked: false, possible: false, selectable: false }]
	])('state: %s', (_name, stack, estimate, scheduled, state) => expect(newsletterStateOf(stack, estimate, scheduled)).toEqual(state));

	it.each<[string, PublishStack, Estimate, string]>([
		['sent with a date', { ...story, newsletterStatus: 'sent', newsletterSentAt: at('2026-03-01T09:30:00Z') }, counted(3), 'Sent on 01. Mar 26, '],
		['sent without a date', { ...story, newsletterStatus: 'sent' }, counted(3), 'Already sent.'],
		['sending', { ...story, newsletterStatus: 'sending' }, counted(3), 'Sending now.'],
		['paused', { ...story, newsletterStatus: 'paused' }, counted(3), 'Sending is paused.'],
		['disabled', { ...story, newsletterDisabled: true }, counted(3), 'Newsletter is disabled for this story.'],
		['no space', { ...story, stackId: '' }, counted(3), 'This story has no space to send from.'],
		['estimating', story, { kind: 'pending' }, 'Estimating recipients…'],
		['no subscribers', story, counted(0), 'No subscribers yet. Add subscribers to send this story.'],
		['one recipient', story, counted(1), '≈ 1 recipient (estimated · 14:05; final list is built at send time)'],
		['many recipients', story, counted(240), '≈ 240 recipients (estimated · 14:05; final list is built at send time)'],
		['estimate failed', story, { kind: 'unknown' }, 'Recipients could not be estimated; the final list is built at send time.']
	])('description: %s', (_name, stack, estimate, text) => {
		const state = newsletterStateOf(stack, estimate, false);
		expect(newsletterDescription(stack, state, estimate, 'Europe/Berlin')).toContain(text);
	});
});

describe('texts', () => {
	it.each([
		['public', ['public', 'closeCircle', 'paid']],
		['unlisted', ['public', 'closeCircle', 'paid', 'unlisted']],
		['private', ['public', 'closeCircle', 'paid', 'private']],
		['subscribers', ['public', 'closeCircle', 'paid', 'subscribers']]
	])('audiences offered for %s', (current, values) => expect(audienceOptions(current).map((option) => option.value)).toEqual(values));

	// Dates must not move a day west of UTC: they are formatted as UTC midnights.
	it('writes dates without shifting them', () => {
		expect(monthDayText('2026-03-01')).toBe('Mar 1');
		expect(dateSummaryText('2026-03-29')).toBe('Sunday, Mar 29, 2026');
	});

	it.each([
		['<b>Harbour</b> at dawn', 'Harbour at dawn'],
		['  <br>  ', 'Untitled'],
		[undefined, 'Untitled']
	])('title %j', (title, text) => expect(plainTitle(title)).toBe(text));
});

describe('the picture beside the title', () => {
	// Loaded images by media id; an id missing here is not a loaded image.
	const photos: Record<string, string> = { hero: '/m/hero.jpg', second: '/m/second.jpg', tile: '/m/tile.jpg' };
	const photo = (id: string) => photos[id];
	const photoStory = { id: 's', layout: 'issue', contentDraft: { mediaIds: ['missing', 'hero', 'second'] } };
	it.each([
		['a story without a cover shows its first loaded photo', photoStory, '/m/hero.jpg'],
		['its thumbnail comes first', { ...photoStory, contentDraft: { ...photoStory.contentDraft, thumbnailUrl: '/m/thumb.jpg' } }, '/m/thumb.jpg'],
		['then its cover image', { ...photoStory, contentDraft: { ...photoStory.contentDraft, cover: { imageUrl: '/m/cover.jpg' } } }, '/m/cover.jpg'],
		['then the published thumbnail', { ...photoStory, content: { thumbnailUrl: '/m/published.jpg' } }, '/m/published.jpg'],
		['a space block’s first photo leads the story’s photos', { ...photoStory, spaceBlock: { slots: [{ primaryMediaId: 'tile' }] } }, '/m/tile.jpg'],
		['a moment shows its first photo before its thumbnail', { id: 'm', layout: 'moment', contentDraft: { mediaIds: ['second'], thumbnailUrl: '/m/thumb.jpg' } }, '/m/second.jpg'],
		['an address that fails the image check is not shown', { id: 'x', contentDraft: { thumbnailUrl: 'javascript:alert(1)' } }, undefined],
		['no picture at all', { id: 'e', contentDraft: { mediaIds: ['missing'] } }, undefined]
	])('%s', (_name, stack, expected) => {
		expect(dialogThumbnailOf(stack as PublishStack, photo)).toBe(expected);
	});
});
