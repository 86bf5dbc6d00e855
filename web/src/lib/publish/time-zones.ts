// Wall-clock dates and times in a named time zone, on the platform's own zone rules
// (Intl), so that what the dialog resolves agrees with every date the web view shows.
// Pure apart from the per-zone formatter cache; no UI imports, so the schedule model
// and the space layouts can use it anywhere. Dates travel as "YYYY-MM-DD" text and
// times as "HH:MM" on a 24-hour clock; instants are milliseconds since the epoch.

import { z } from 'zod';

export const invalidTimeZoneMessage = 'Invalid timezone';

const formatters = new Map<string, Intl.DateTimeFormat>();

/** The zone's wall-clock reader, or undefined when the platform does not know the zone. */
function formatterFor(timeZone: string): Intl.DateTimeFormat | undefined {
	const cached = formatters.get(timeZone);
	if (cached) return cached;
	let formatter: Intl.DateTimeFormat;
	try {
		// h23, not hour12: false, which some engines answer with "24" at midnight.
		formatter = new Intl.DateTimeFormat('en-US', {
			timeZone,
			hourCycle: 'h23',
			year: 'numeric',
			month: '2-digit',
			day: '2-digit',
			hour: '2-digit',
			minute: '2-digit',
			second: '2-digit'
		});
	} catch {
		return undefined;
	}
	formatters.set(timeZone, formatter);
	return formatter;
}

export function isKnownTimeZone(timeZone: string): boolean {
	return formatterFor(timeZone) !== undefined;
}

export const timeZoneSchema = z
	.string({ error: invalidTimeZoneMessage })
	.trim()
	.min(1, invalidTimeZoneMessage)
	.max(64, invalidTimeZoneMessage)
	.refine(isKnownTimeZone, invalidTimeZoneMessage);

interface WallClock {
	year: number;
	month: number;
	day: number;
	hour: number;
	minute: number;
	second: number;
}

function wallClockAt(instant: number, formatter: Intl.DateTimeFormat): WallClock {
	const fields: Record<string, number> = {};
	for (const part of formatter.formatToParts(instant)) {
		if (part.type !== 'literal') fields[part.type] = Number(part.value);
	}
	// Belt and braces for engines that still write midnight as 24 under h23.
	const hour = fields.hour === 24 ? 0 : fields.hour;
	return { year: fields.year, month: fields.month, day: fields.day, hour, minute: fields.minute, second: fields.second };
}

function asUtc(clock: WallClock): number {
	return Date.UTC(clock.year, clock.month - 1, clock.day, clock.hour, clock.minute, clock.second);
}

/** Milliseconds the zone's clock is ahead of UTC at `instant`. */
function offsetAt(instant: number, formatter: Intl.DateTimeFormat): number {
	return asUtc(wallClockAt(instant, formatter)) - Math.floor(instant / 1000) * 1000;
}

const pad2 = (value: number) => String(value).padStart(2, '0');
const yearText = (year: number) => String(year).padStart(4, '0');

export function formatDate(year: number, month: number, day: number): string {
	return `${yearText(year)}-${pad2(month)}-${pad2(day)}`;
}

const datePattern = /^(\d{4})-(\d{2})-(\d{2})$/;
const timePattern = /^([01]\d|2[0-3]):([0-5]\d)$/;

/** Midnight UTC of a real calendar date written YYYY-MM-DD, else undefined (2026-02-30). */
export function utcMidnightOf(date: string): number | undefined {
	const match = datePattern.exec(date);
	if (!match) return undefined;
	const [year, month, day] = match.slice(1).map(Number);
	const stamp = new Date(0);
	stamp.setUTCFullYear(year, month - 1, day);
	const midnight = stamp.getTime();
	if (!Number.isFinite(midnight)) return undefined;
	if (stamp.getUTCFullYear() !== year || stamp.getUTCMonth() !== month - 1 || stamp.getUTCDate() !== day) return undefined;
	return midnight;
}

export function isTimeOfDay(time: string): boolean {
	return timePattern.test(time);
}

export type WallClockStatus = 'ok' | 'invalid' | 'nonexistent' | 'ambiguous';

export interface WallClockResolution {
	status: WallClockStatus;
	/** Every instant showing that wall clock, ascending. */
	candidates: number[];
	/** The earliest candidate; null when there is none. */
	utc: number | null;
}

const dayMs = 86_400_000;

/**
 * The instants at which the zone's clocks show `localDate` `localTime`: "invalid" for
 * a malformed or unreal date or time or an unknown zone, "nonexistent" for a time the
 * clocks skip, "ambiguous" (earliest first) for one they show twice.
 */
export function wallClockToUtc(localDate: string, localTime: string, timeZone: string): WallClockResolution {
	const invalid: WallClockResolution = { status: 'invalid', candidates: [], utc: null };
	const zone = timeZoneSchema.safeParse(timeZone);
	const time = timePattern.exec(localTime);
	const midnight = utcMidnightOf(localDate);
	if (!zone.success || !time || midnight === undefined) return invalid;
	const formatter = formatterFor(zone.data)!;
	const wall = midnight + (Number(time[1]) * 60 + Number(time[2])) * 60_000;
	// A zone's offset changes at most once within a day of any instant in practice, so
	// the offsets a day either side cover both readings of a clock that repeats.
	const offsets = new Set([wall - dayMs, wall, wall + dayMs].map((instant) => offsetAt(instant, formatter)));
	const candidates = new Set<number>();
	for (const offset of offsets) {
		const candidate = wall - offset;
		if (offsetAt(candidate, formatter) === wall - candidate) candidates.add(candidate);
	}
	const sorted = [...candidates].sort((a, b) => a - b);
	if (sorted.length === 0) return { status: 'nonexistent', candidates: [], utc: null };
	return { status: sorted.length > 1 ? 'ambiguous' : 'ok', candidates: sorted, utc: sorted[0] };
}

function instantOf(value: number | Date): number {
	return typeof value === 'number' ? value : value.getTime();
}

/** The zone's wall clock at an instant, as date and time texts. */
export function dateTimeInZone(instant: number | Date, timeZone: string): { date: string; time: string } {
	const formatter = formatterFor(timeZone);
	if (!formatter) throw new RangeError(`${invalidTimeZoneMessage}: ${timeZone}`);
	const clock = wallClockAt(instantOf(instant), formatter);
	return { date: formatDate(clock.year, clock.month, clock.day), time: `${pad2(clock.hour)}:${pad2(clock.minute)}` };
}

/** The calendar date (YYYY-MM-DD) of the instant in the zone. Throws for an unknown zone. */
export function dateInZone(instant: number | Date, timeZone: string): string {
	return dateTimeInZone(instant, timeZone).date;
}

/** Days since 1970-01-01 of a YYYY-MM-DD date (NaN when it is not a real date). */
export function dayNumberOf(date: string): number {
	const midnight = utcMidnightOf(date);
	return midnight === undefined ? Number.NaN : Math.round(midnight / dayMs);
}

export function dateOfDayNumber(dayNumber: number): string {
	const stamp = new Date(dayNumber * dayMs);
	return formatDate(stamp.getUTCFullYear(), stamp.getUTCMonth() + 1, stamp.getUTCDate());
}

/** Whole calendar days from the date of `from` to the date of `to`, both read in the zone. */
export function dayDiffInZone(from: number | Date, to: number | Date, timeZone: string): number {
	return dayNumberOf(dateInZone(to, timeZone)) - dayNumberOf(dateInZone(from, timeZone));
}

/** The date `days` calendar days after `date` (before, when negative). */
export function addDaysToDate(date: string, days: number): string {
	return dateOfDayNumber(dayNumberOf(date) + days);
}

/** Weekday of a date, 0 = Sunday … 6 = Saturday. */
export function weekdayOf(date: string): number {
	return new Date(utcMidnightOf(date) ?? Number.NaN).getUTCDay();
}

/** The zone the platform reports for this user, "UTC" when it reports none. */
export function browserTimeZone(): string {
	try {
		return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
	} catch {
		return 'UTC';
	}
}

/**
 * The short name of a zone's offset at an instant ("GMT+1", "EST", "UTC"), or "" when the
 * platform cannot name it. Without a zone, the platform's own: the clock every time outside
 * the publish dialog is shown in, so a scheduled time is never read in the wrong zone.
 */
export function zoneNameAt(instant: number, timeZone?: string): string {
	try {
		const parts = new Intl.DateTimeFormat('en-US', { timeZone, timeZoneName: 'short' }).formatToParts(instant);
		return parts.find((part) => part.type === 'timeZoneName')?.value ?? '';
	} catch {
		return '';
	}
}

/** A time of the platform's clock with its zone's name after it: "10:00 GMT+1". */
export function withZoneName(shown: string, instant: number): string {
	const zone = zoneNameAt(instant);
	return zone ? `${shown} ${zone}` : shown;
}
