import { describe, expect, it } from 'vitest';
import {
	isWithinTwelveHours,
	nextPublishingOccurrences,
	parsePublishingSchedule,
	PublishingScheduleError,
	publishingScheduleSummary,
	type PublishingRule,
	type PublishingSchedule
} from './publishing-schedule';
import { dateInZone } from './time-zones';
import rruleDates from './testing/rrule-dates.json';

const at = (iso: string) => Date.parse(iso);

function schedule(rule: unknown, extra: Record<string, unknown> = {}): PublishingSchedule {
	return parsePublishingSchedule({ version: 1, timezone: 'UTC', rule, times: ['12:00'], reminderDays: 1, ...extra });
}

const datesOf = (plan: PublishingSchedule, start: string, count: number) =>
	nextPublishingOccurrences(plan, at(start), count).map((instant) => dateInZone(instant, plan.timezone));

describe('parsePublishingSchedule', () => {
	it('keeps a valid schedule with times and weekdays sorted', () => {
		const parsed = parsePublishingSchedule({
			version: 1,
			timezone: ' Europe/Berlin ',
			rule: { kind: 'weekly-interval', interval: 2, weekdays: ['SU', 'TH', 'MO'], anchor: '2026-01-01' },
			times: ['18:00', '08:00'],
			reminderDays: 0
		});
		expect(parsed).toEqual({
			version: 1,
			timezone: 'Europe/Berlin',
			rule: { kind: 'weekly-interval', interval: 2, weekdays: ['MO', 'TH', 'SU'], anchor: '2026-01-01' },
			times: ['08:00', '18:00'],
			reminderDays: 0
		});
	});

	const valid = { version: 1, timezone: 'UTC', rule: { kind: 'daily', interval: 1 }, times: ['09:00'], reminderDays: 1 };
	it.each([
		['ordinal 5', { rule: { kind: 'monthly-ordinal', ordinal: 5, weekday: 'FR' } }, undefined],
		['an extra key at the top', { note: 'x' }, undefined],
		['an extra key in the rule', { rule: { kind: 'daily', interval: 1, anchor: '2026-01-01' } }, undefined],
		['hour 24', { times: ['24:00'] }, 'A publishing schedule needs one to four valid times'],
		['no times', { times: [] }, 'A publishing schedule needs one to four valid times'],
		['five times', { times: ['01:00', '02:00', '03:00', '04:00', '05:00'] }, 'A publishing schedule needs one to four valid times'],
		['the same time twice', { times: ['09:00', '09:00'] }, 'Publishing times must be unique'],
		['an unreal anchor', { rule: { kind: 'daily-interval', interval: 2, anchor: '2026-02-30' } }, 'Invalid publishing schedule anchor'],
		['no weekdays', { rule: { kind: 'weekly', interval: 1, weekdays: [] } }, 'Weekly schedules need at least one weekday'],
		['a weekday twice', { rule: { kind: 'weekly', interval: 1, weekdays: ['MO', 'MO'] } }, 'Publishing weekdays must be unique'],
		['interval 1 on an interval rule', { rule: { kind: 'daily-interval', interval: 1, anchor: '2026-01-01' } }, undefined],
		['interval 53', { rule: { kind: 'weekly-interval', interval: 53, weekdays: ['MO'], anchor: '2026-01-01' } }, undefined],
		['monthday 32', { rule: { kind: 'monthly-day', monthday: 32 } }, undefined],
		['version 2', { version: 2 }, undefined],
		['an unknown zone', { timezone: 'Mars/Olympus' }, 'Invalid timezone'],
		['reminder of 31 days', { reminderDays: 31 }, undefined],
		['a fractional reminder', { reminderDays: 1.5 }, undefined]
	])('refuses %s', (_name, change, message) => {
		const attempt = () => parsePublishingSchedule({ ...valid, ...change });
		expect(attempt).toThrow(PublishingScheduleError);
		if (message) expect(attempt).toThrow(message);
	});
});

describe('publishingScheduleSummary', () => {
	it.each([
		['the example', { kind: 'weekly', interval: 1, weekdays: ['TH'] }, ['18:00'], 1, 'Every Thursday at 6pm, remind me 1 day before'],
		['two weekdays, two times', { kind: 'weekly', interval: 1, weekdays: ['TU', 'MO'] }, ['12:00', '00:00'], 0, 'Every Monday and Tuesday at 12am and 12pm, remind me the same day'],
		['three of each', { kind: 'weekly-interval', interval: 2, weekdays: ['MO', 'WE', 'FR'], anchor: '2026-01-05' }, ['06:30', '12:05', '18:30'], 3, 'Every 2 weeks on Monday, Wednesday, and Friday at 6:30am, 12:05pm, and 6:30pm, remind me 3 days before'],
		['every day', { kind: 'daily', interval: 1 }, ['11:59'], 2, 'Every day at 11:59am, remind me 2 days before'],
		['every n days', { kind: 'daily-interval', interval: 3, anchor: '2026-01-01' }, ['23:00'], 1, 'Every 3 days at 11pm, remind me 1 day before'],
		['a day of the month', { kind: 'monthly-day', monthday: 15 }, ['08:00'], 1, 'Day 15 of every month at 8am, remind me 1 day before'],
		['the last weekday of the month', { kind: 'monthly-ordinal', ordinal: -1, weekday: 'FR' }, ['08:00'], 1, 'Last Friday of every month at 8am, remind me 1 day before'],
		['the second weekday of the month', { kind: 'monthly-ordinal', ordinal: 2, weekday: 'SU' }, ['08:00'], 1, 'Second Sunday of every month at 8am, remind me 1 day before']
	])('%s', (_name, rule, times, reminderDays, text) => {
		expect(publishingScheduleSummary(schedule(rule, { times, reminderDays }))).toBe(text);
	});
});

describe('rule dates', () => {
	// Dates from python-dateutil's rrule for the same rules: an independent reading of
	// the calendar arithmetic (times are left out; gaps are handled differently there).
	it.each(rruleDates.cases.map((entry) => [entry.rule.kind, entry.rule, entry.dates] as const))(
		'%s agrees with rrule (%j)',
		(_kind, rule, dates) => {
			expect(datesOf(schedule(rule), `${rruleDates.start}T00:00:00Z`, dates.length)).toEqual(dates);
		}
	);

	it.each([
		['monthday 31 skips short months', { kind: 'monthly-day', monthday: 31 }, '2026-01-31T13:00:00Z', ['2026-03-31', '2026-05-31', '2026-07-31']],
		['29 February only in leap years', { kind: 'monthly-day', monthday: 29 }, '2027-01-30T00:00:00Z', ['2027-03-29', '2027-04-29']],
		['29 February of a leap year', { kind: 'monthly-day', monthday: 29 }, '2028-01-30T00:00:00Z', ['2028-02-29', '2028-03-29']],
		['last Friday of a month that ends on a Friday', { kind: 'monthly-ordinal', ordinal: -1, weekday: 'FR' }, '2026-07-01T00:00:00Z', ['2026-07-31', '2026-08-28']],
		// Anchor Thursday 2026-01-22 lies two weeks after the start's week: that week matches.
		['anchor two weeks ahead: this week matches', { kind: 'weekly-interval', interval: 2, weekdays: ['TH'], anchor: '2026-01-22' }, '2026-01-05T00:00:00Z', ['2026-01-08', '2026-01-22', '2026-02-05']],
		['anchor one week ahead: next week', { kind: 'weekly-interval', interval: 2, weekdays: ['TH'], anchor: '2026-01-15' }, '2026-01-05T00:00:00Z', ['2026-01-15', '2026-01-29']],
		['anchor long before the start', { kind: 'weekly-interval', interval: 2, weekdays: ['TH'], anchor: '2025-01-02' }, '2026-01-05T00:00:00Z', ['2026-01-15', '2026-01-29']],
		['a day-interval anchor after the start', { kind: 'daily-interval', interval: 10, anchor: '2026-03-03' }, '2026-01-01T00:00:00Z', ['2026-01-02', '2026-01-12']],
		["a time already past today moves to the rule's next date", { kind: 'daily', interval: 1 }, '2026-01-01T12:00:00Z', ['2026-01-02', '2026-01-03']]
	])('%s', (_name, rule, start, dates) => {
		expect(datesOf(schedule(rule), start, dates.length)).toEqual(dates);
	});
});

describe('nextPublishingOccurrences across clock changes', () => {
	const berlinSunday = (time: string) =>
		schedule({ kind: 'weekly', interval: 1, weekdays: ['SU'] }, { timezone: 'Europe/Berlin', times: [time] });

	it('keeps a Sunday 02:30 rule right over the spring-forward night', () => {
		expect(nextPublishingOccurrences(berlinSunday('02:30'), at('2026-03-20T00:00:00Z'), 3)).toEqual(
			['2026-03-22T01:30:00Z', '2026-03-29T01:00:00Z', '2026-04-05T00:30:00Z'].map(at)
		);
	});

	it('takes the earlier of the repeated hour on the fall-back Sunday', () => {
		expect(nextPublishingOccurrences(berlinSunday('02:30'), at('2026-10-24T00:00:00Z'), 1)).toEqual([at('2026-10-25T00:30:00Z')]);
	});

	it('moves a time in a 30-minute gap to the end of the gap', () => {
		const lordHowe = schedule({ kind: 'daily', interval: 1 }, { timezone: 'Australia/Lord_Howe', times: ['02:15'] });
		expect(nextPublishingOccurrences(lordHowe, at('2026-10-03T12:00:00Z'), 1)).toEqual([at('2026-10-03T15:30:00Z')]);
	});

	it('drops a time whose whole search window is skipped', () => {
		// Apia skipped 30 December 2011: after noon on the 29th (local), the next noon is the 31st.
		const apia = schedule({ kind: 'daily', interval: 1 }, { timezone: 'Pacific/Apia', times: ['12:00'] });
		const [first] = nextPublishingOccurrences(apia, at('2011-12-29T23:00:00Z'), 1);
		expect(dateInZone(first, 'Pacific/Apia')).toBe('2011-12-31');
	});

	it('merges times that resolve to the same instant', () => {
		const both = berlinSunday('02:30');
		both.times = ['02:15', '02:30'];
		expect(nextPublishingOccurrences(both, at('2026-03-28T12:00:00Z'), 2)).toEqual(['2026-03-29T01:00:00Z', '2026-04-05T00:15:00Z'].map(at));
	});
});

describe('nextPublishingOccurrences limits', () => {
	const daily = schedule({ kind: 'daily', interval: 1 });

	it('gives an empty list for limit 0', () => expect(nextPublishingOccurrences(daily, 0, 0)).toEqual([]));

	it.each([[1001], [1.5], [-1], [Number.NaN]])('refuses limit %d', (limit) => {
		expect(() => nextPublishingOccurrences(daily, 0, limit)).toThrow('Occurrence limit must be between 0 and 1000');
	});

	it('gives 1000 occurrences', () => expect(nextPublishingOccurrences(daily, 0, 1000)).toHaveLength(1000));

	it.each([[Number.NaN], [Number.POSITIVE_INFINITY], [new Date('not a date')]])('refuses start %s', (start) => {
		expect(() => nextPublishingOccurrences(daily, start, 1)).toThrow('Invalid occurrence start date');
	});

	it.each<[string, PublishingRule]>([
		['monthly', { kind: 'monthly-day', monthday: 31 }],
		['weekly', { kind: 'weekly', interval: 1, weekdays: ['FR'] }],
		['every 2 days', { kind: 'daily-interval', interval: 2, anchor: '2026-01-01' }]
	])('stops at the last writable date (%s)', (_name, rule) => {
		expect(() => nextPublishingOccurrences(schedule(rule), at('9999-12-01T00:00:00Z'), 40)).toThrow(
			'Could not calculate the requested publishing occurrences'
		);
	});
});

describe('isWithinTwelveHours', () => {
	const base = at('2026-05-01T12:00:00Z');
	it.each([
		['exactly twelve hours after', [base + 43_200_000], true],
		['exactly twelve hours before', [base - 43_200_000], true],
		['one millisecond more', [base + 43_200_001, base - 43_200_001], false],
		['an empty list', [], false]
	])('%s', (_name, others, expected) => expect(isWithinTwelveHours(base, others)).toBe(expected));
});
