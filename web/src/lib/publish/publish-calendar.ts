// The month arithmetic of the publication calendar: how many months fit, which
// months a view shows, the Monday-first grid of a month, which months still need
// asking for, and the texts of days and entries. Pure; months are "YYYY-MM" keys.

import type { CalendarDay, CalendarEntry } from './publish-client';
import { dateTimeInZone, formatDate, utcMidnightOf } from './time-zones';
import { isolatedName } from '$lib/ui/text';

/** 3 months from 1040 px, 2 from 700 px, else 1. */
export function monthsShownFor(width: number): 1 | 2 | 3 {
	if (width >= 1040) return 3;
	if (width >= 700) return 2;
	return 1;
}

export function monthKeyOf(date: string): string {
	return date.slice(0, 7);
}

export function addMonths(month: string, count: number): string {
	const [year, monthNumber] = month.split('-').map(Number);
	const index = year * 12 + (monthNumber - 1) + count;
	return `${String(Math.floor(index / 12)).padStart(4, '0')}-${String((index % 12) + 1).padStart(2, '0')}`;
}

/** The months on screen: with three, the one before the current month comes first. */
export function visibleMonths(current: string, shown: 1 | 2 | 3): string[] {
	const first = shown === 3 ? addMonths(current, -1) : current;
	return Array.from({ length: shown }, (_, index) => addMonths(first, index));
}

export function lastDayOfMonth(month: string): string {
	const [year, monthNumber] = month.split('-').map(Number);
	for (let day = 31; day >= 28; day -= 1) {
		const date = formatDate(year, monthNumber, day);
		if (utcMidnightOf(date) !== undefined) return date;
	}
	return formatDate(year, monthNumber, 28);
}

/** The one range to ask for the months not yet asked, or undefined when all were. */
export function missingRange(months: string[], requested: ReadonlySet<string>): { from: string; to: string; months: string[] } | undefined {
	const missing = months.filter((month) => !requested.has(month)).sort();
	if (missing.length === 0) return undefined;
	return { from: `${missing[0]}-01`, to: lastDayOfMonth(missing[missing.length - 1]), months: missing };
}

/** The weeks of a month, Monday first; cells outside the month are null. */
export function monthGrid(month: string): Array<Array<string | null>> {
	const [year, monthNumber] = month.split('-').map(Number);
	const last = Number(lastDayOfMonth(month).slice(8));
	const firstWeekday = new Date(utcMidnightOf(`${month}-01`)!).getUTCDay();
	const leading = (firstWeekday + 6) % 7;
	const cells: Array<string | null> = Array.from({ length: leading }, () => null);
	for (let day = 1; day <= last; day += 1) cells.push(formatDate(year, monthNumber, day));
	while (cells.length % 7 !== 0) cells.push(null);
	return Array.from({ length: cells.length / 7 }, (_, week) => cells.slice(week * 7, week * 7 + 7));
}

export const weekdayHeadings = ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'];

/** "March 2026", never shifted by the viewer's zone. */
export function monthHeading(month: string): string {
	const midnight = utcMidnightOf(`${month}-01`);
	return new Intl.DateTimeFormat('en-US', { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(midnight);
}

/** Calendar days merged by date; a later answer replaces the days it covers. */
export function mergeCalendarDays(known: ReadonlyMap<string, CalendarEntry[]>, answer: CalendarDay[]): Map<string, CalendarEntry[]> {
	const merged = new Map(known);
	for (const day of answer) {
		if (typeof day?.date === 'string' && Array.isArray(day.entries)) merged.set(day.date, day.entries);
	}
	return merged;
}

/** A day's entry as its tooltip names it; the story's and the space's names set between isolate marks. */
export function entryTooltip(entry: CalendarEntry, timeZone: string): string {
	const at = typeof entry.publishedAt === 'number' ? entry.publishedAt : Date.parse(String(entry.publishedAt));
	const time = Number.isFinite(at) ? dateTimeInZone(at, timeZone).time : '--:--';
	return `${isolatedName(entry.title)} — ${time}, ${isolatedName(entry.spaceName)} (${entry.state})`;
}

export function dayLabel(date: string, count: number): string {
	return `${date}, ${count} ${count === 1 ? 'publication' : 'publications'}`;
}
