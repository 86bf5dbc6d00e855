// A space's publishing rhythm: the record the service derives from the author's
// sentence, checked strictly here, read back as a sentence, and turned into the
// coming publication instants in the schedule's own zone. Pure; nothing is published
// from it. Calendar dates are day numbers (days since 1970-01-01) so that every step
// is plain integer arithmetic; weeks start on Monday.

import { z } from 'zod';
import { dateInZone, dateOfDayNumber, dayNumberOf, isTimeOfDay, timeZoneSchema, utcMidnightOf, wallClockToUtc } from './time-zones';

export const weekdayCodes = ['MO', 'TU', 'WE', 'TH', 'FR', 'SA', 'SU'] as const;
export type WeekdayCode = (typeof weekdayCodes)[number];

const weekdayNames: Record<WeekdayCode, string> = {
	MO: 'Monday',
	TU: 'Tuesday',
	WE: 'Wednesday',
	TH: 'Thursday',
	FR: 'Friday',
	SA: 'Saturday',
	SU: 'Sunday'
};

export const scheduleMessages = {
	anchor: 'Invalid publishing schedule anchor',
	times: 'A publishing schedule needs one to four valid times',
	uniqueTimes: 'Publishing times must be unique',
	weekdays: 'Weekly schedules need at least one weekday',
	uniqueWeekdays: 'Publishing weekdays must be unique',
	start: 'Invalid occurrence start date',
	limit: 'Occurrence limit must be between 0 and 1000',
	exhausted: 'Could not calculate the requested publishing occurrences'
} as const;

const anchorSchema = z.string().refine((value) => utcMidnightOf(value) !== undefined, scheduleMessages.anchor);
const longInterval = z.number().int().min(2).max(52);
const unique = <T>(values: T[]) => new Set(values).size === values.length;

const weekdaysSchema = z
	.array(z.enum(weekdayCodes))
	.min(1, scheduleMessages.weekdays)
	.max(7, scheduleMessages.weekdays)
	.refine(unique, scheduleMessages.uniqueWeekdays)
	.transform((days) => [...days].sort((a, b) => weekdayCodes.indexOf(a) - weekdayCodes.indexOf(b)));

const ruleSchema = z.discriminatedUnion('kind', [
	z.strictObject({ kind: z.literal('daily'), interval: z.literal(1) }),
	z.strictObject({ kind: z.literal('daily-interval'), interval: longInterval, anchor: anchorSchema }),
	z.strictObject({ kind: z.literal('weekly'), interval: z.literal(1), weekdays: weekdaysSchema }),
	z.strictObject({ kind: z.literal('weekly-interval'), interval: longInterval, weekdays: weekdaysSchema, anchor: anchorSchema }),
	z.strictObject({ kind: z.literal('monthly-day'), monthday: z.number().int().min(1).max(31) }),
	z.strictObject({
		kind: z.literal('monthly-ordinal'),
		ordinal: z.union([z.literal(1), z.literal(2), z.literal(3), z.literal(4), z.literal(-1)]),
		weekday: z.enum(weekdayCodes)
	})
]);

const scheduleSchema = z.strictObject({
	version: z.literal(1),
	timezone: timeZoneSchema,
	rule: ruleSchema,
	times: z
		.array(z.string().refine(isTimeOfDay, scheduleMessages.times))
		.min(1, scheduleMessages.times)
		.max(4, scheduleMessages.times)
		.refine(unique, scheduleMessages.uniqueTimes)
		.transform((times) => [...times].sort()),
	reminderDays: z.number().int().min(0).max(30)
});

export type PublishingSchedule = z.infer<typeof scheduleSchema>;
export type PublishingRule = PublishingSchedule['rule'];

export class PublishingScheduleError extends Error {
	override name = 'PublishingScheduleError';
}

/** The checked schedule (times and weekdays sorted); throws `PublishingScheduleError` otherwise. */
export function parsePublishingSchedule(value: unknown): PublishingSchedule {
	const result = scheduleSchema.safeParse(value);
	if (!result.success) throw new PublishingScheduleError(result.error.issues[0]?.message ?? 'Invalid publishing schedule');
	return result.data;
}

// ---- the sentence ----

function listOf(items: string[]): string {
	if (items.length <= 1) return items.join('');
	if (items.length === 2) return `${items[0]} and ${items[1]}`;
	return `${items.slice(0, -1).join(', ')}, and ${items[items.length - 1]}`;
}

function twelveHourTime(time: string): string {
	const [hour, minute] = time.split(':').map(Number);
	const suffix = hour < 12 ? 'am' : 'pm';
	const shownHour = hour % 12 === 0 ? 12 : hour % 12;
	return minute === 0 ? `${shownHour}${suffix}` : `${shownHour}:${String(minute).padStart(2, '0')}${suffix}`;
}

const ordinalWords: Record<number, string> = { 1: 'First', 2: 'Second', 3: 'Third', 4: 'Fourth', [-1]: 'Last' };

function ruleSentence(rule: PublishingRule): string {
	const days = (codes: WeekdayCode[]) => listOf(codes.map((code) => weekdayNames[code]));
	switch (rule.kind) {
		case 'daily':
			return 'Every day';
		case 'daily-interval':
			return `Every ${rule.interval} days`;
		case 'weekly':
			return `Every ${days(rule.weekdays)}`;
		case 'weekly-interval':
			return `Every ${rule.interval} weeks on ${days(rule.weekdays)}`;
		case 'monthly-day':
			return `Day ${rule.monthday} of every month`;
		case 'monthly-ordinal':
			return `${ordinalWords[rule.ordinal]} ${weekdayNames[rule.weekday]} of every month`;
	}
}

/** The schedule as one sentence, e.g. "Every Thursday at 6pm, remind me 1 day before". */
export function publishingScheduleSummary(schedule: PublishingSchedule): string {
	const days = schedule.reminderDays;
	const reminder = days === 0 ? 'remind me the same day' : `remind me ${days} ${days === 1 ? 'day' : 'days'} before`;
	return `${ruleSentence(schedule.rule)} at ${listOf(schedule.times.map(twelveHourTime))}, ${reminder}`;
}

// ---- dates and occurrences ----

/** The last date YYYY-MM-DD can write; the date scan ends there. */
const lastDayNumber = dayNumberOf('9999-12-31');

/** A true modulo: the result has the divisor's sign, so phases before the anchor work. */
const modulo = (value: number, divisor: number) => ((value % divisor) + divisor) % divisor;

/** Monday = 0 … Sunday = 6 (day 0, 1970-01-01, was a Thursday). */
const mondayIndexOf = (dayNumber: number) => modulo(dayNumber + 3, 7);

function* monthsFrom(start: number): Generator<{ year: number; month: number }> {
	const first = new Date(start * 86_400_000);
	let year = first.getUTCFullYear();
	let month = first.getUTCMonth() + 1;
	while (year <= 9999) {
		yield { year, month };
		month += 1;
		if (month > 12) {
			month = 1;
			year += 1;
		}
	}
}

function dayNumberOfParts(year: number, month: number, day: number): number | undefined {
	const date = `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
	const midnight = utcMidnightOf(date);
	return midnight === undefined ? undefined : Math.round(midnight / 86_400_000);
}

const monthLengths = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function daysInMonth(year: number, month: number): number {
	const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
	return month === 2 && leap ? 29 : monthLengths[month - 1];
}

/** The rule's dates from day `start` on, ascending, up to the last writable date. */
export function* ruleDates(rule: PublishingRule, start: number): Generator<number> {
	switch (rule.kind) {
		case 'daily':
		case 'daily-interval': {
			const step = rule.interval;
			const anchor = rule.kind === 'daily' ? start : dayNumberOf(rule.anchor);
			for (let day = start + modulo(anchor - start, step); day <= lastDayNumber; day += step) yield day;
			return;
		}
		case 'weekly':
		case 'weekly-interval': {
			const step = rule.interval;
			const startMonday = start - mondayIndexOf(start);
			const anchor = rule.kind === 'weekly' ? start : dayNumberOf(rule.anchor);
			const anchorMonday = anchor - mondayIndexOf(anchor);
			const offsets = rule.weekdays.map((code) => weekdayCodes.indexOf(code));
			for (let monday = startMonday + 7 * modulo((anchorMonday - startMonday) / 7, step); monday <= lastDayNumber; monday += 7 * step) {
				for (const offset of offsets) {
					const day = monday + offset;
					if (day > lastDayNumber) return;
					if (day >= start) yield day;
				}
			}
			return;
		}
		case 'monthly-day': {
			for (const { year, month } of monthsFrom(start)) {
				const day = dayNumberOfParts(year, month, rule.monthday);
				if (day !== undefined && day >= start) yield day;
			}
			return;
		}
		case 'monthly-ordinal': {
			const target = weekdayCodes.indexOf(rule.weekday);
			for (const { year, month } of monthsFrom(start)) {
				let day: number;
				if (rule.ordinal === -1) {
					const last = dayNumberOfParts(year, month, daysInMonth(year, month))!;
					day = last - modulo(mondayIndexOf(last) - target, 7);
				} else {
					const first = dayNumberOfParts(year, month, 1)!;
					day = first + modulo(target - mondayIndexOf(first), 7) + (rule.ordinal - 1) * 7;
				}
				if (day >= start) yield day;
			}
			return;
		}
	}
}

const gapSearchMinutes = 180;

/** The instant of `time` on `date` in the zone; a time in a gap moves to the first minute after it. */
function resolvePublishingTime(date: string, time: string, timeZone: string): number | undefined {
	const [hour, minute] = time.split(':').map(Number);
	const start = hour * 60 + minute;
	for (let candidate = start; candidate <= Math.min(start + gapSearchMinutes, 23 * 60 + 59); candidate += 1) {
		const clock = `${String(Math.floor(candidate / 60)).padStart(2, '0')}:${String(candidate % 60).padStart(2, '0')}`;
		const resolved = wallClockToUtc(date, clock, timeZone);
		if (resolved.utc !== null) return resolved.utc;
	}
	return undefined;
}

/**
 * The first `limit` publication instants after `start`. Throws a `PublishingScheduleError`
 * for a start that is not a finite instant, a limit outside 0…1000 or not whole, or a
 * rule whose dates run out before enough occurrences were found.
 */
export function nextPublishingOccurrences(schedule: PublishingSchedule, start: number | Date, limit: number): number[] {
	const from = typeof start === 'number' ? start : start.getTime();
	if (!Number.isFinite(from)) throw new PublishingScheduleError(scheduleMessages.start);
	if (!Number.isInteger(limit) || limit < 0 || limit > 1000) throw new PublishingScheduleError(scheduleMessages.limit);
	const found: number[] = [];
	if (limit === 0) return found;
	for (const day of ruleDates(schedule.rule, dayNumberOf(dateInZone(from, schedule.timezone)))) {
		const date = dateOfDayNumber(day);
		const instants = new Set<number>();
		for (const time of schedule.times) {
			const instant = resolvePublishingTime(date, time, schedule.timezone);
			if (instant !== undefined && instant > from) instants.add(instant);
		}
		for (const instant of [...instants].sort((a, b) => a - b)) {
			found.push(instant);
			if (found.length === limit) return found;
		}
	}
	throw new PublishingScheduleError(scheduleMessages.exhausted);
}

export const twelveHoursMs = 43_200_000;

/** Whether some instant of `others` lies at most twelve hours before or after `instant`. */
export function isWithinTwelveHours(instant: number, others: readonly number[]): boolean {
	return others.some((other) => Math.abs(other - instant) <= twelveHoursMs);
}
