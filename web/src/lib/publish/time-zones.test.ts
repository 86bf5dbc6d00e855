import { describe, expect, it } from 'vitest';
import { addDaysToDate, dateInZone, dayDiffInZone, timeZoneSchema, wallClockToUtc, zoneNameAt } from './time-zones';

const at = (iso: string) => Date.parse(iso);

describe('wallClockToUtc', () => {
	// Expected values agree with zdump on the system's tzdata.
	it.each([
		['Berlin spring-forward gap', '2026-03-29', '02:30', 'Europe/Berlin', 'nonexistent', []],
		['Berlin first valid minute after the gap', '2026-03-29', '03:00', 'Europe/Berlin', 'ok', ['2026-03-29T01:00:00Z']],
		['Berlin fall-back repeat', '2026-10-25', '02:30', 'Europe/Berlin', 'ambiguous', ['2026-10-25T00:30:00Z', '2026-10-25T01:30:00Z']],
		['Lord Howe 30-minute gap', '2026-10-04', '02:15', 'Australia/Lord_Howe', 'nonexistent', []],
		['Lord Howe end of the gap', '2026-10-04', '02:30', 'Australia/Lord_Howe', 'ok', ['2026-10-03T15:30:00Z']],
		['Lord Howe 30-minute repeat', '2026-04-05', '01:45', 'Australia/Lord_Howe', 'ambiguous', ['2026-04-04T14:45:00Z', '2026-04-04T15:15:00Z']],
		['Chatham gap', '2026-09-27', '03:00', 'Pacific/Chatham', 'nonexistent', []],
		['Chatham repeat', '2026-04-05', '03:00', 'Pacific/Chatham', 'ambiguous', ['2026-04-04T13:15:00Z', '2026-04-04T14:15:00Z']],
		['Kathmandu midnight (h23, not 24:00)', '2026-07-01', '00:00', 'Asia/Kathmandu', 'ok', ['2026-06-30T18:15:00Z']],
		['Apia skipped a whole day', '2011-12-30', '12:00', 'Pacific/Apia', 'nonexistent', []],
		['plain UTC', '2026-01-01', '23:59', 'UTC', 'ok', ['2026-01-01T23:59:00Z']]
	])('%s', (_name, date, time, zone, status, candidates) => {
		const result = wallClockToUtc(date, time, zone);
		expect(result.status).toBe(status);
		expect(result.candidates).toEqual(candidates.map(at));
		expect(result.utc).toBe(candidates.length ? at(candidates[0]) : null);
	});

	it.each([
		['unreal date', '2026-02-30', '12:00', 'Europe/Berlin'],
		['hour 24', '2026-02-03', '24:00', 'Europe/Berlin'],
		['unpadded date', '2026-2-3', '12:00', 'Europe/Berlin'],
		['unpadded time', '2026-02-03', '9:00', 'Europe/Berlin'],
		['unknown zone', '2026-02-03', '12:00', 'Mars/Olympus'],
		['empty zone', '2026-02-03', '12:00', '']
	])('%s is invalid', (_name, date, time, zone) => {
		expect(wallClockToUtc(date, time, zone)).toEqual({ status: 'invalid', candidates: [], utc: null });
	});
});

describe('timeZoneSchema', () => {
	it.each([
		[' Europe/Berlin ', 'Europe/Berlin'],
		['UTC', 'UTC']
	])('accepts %j', (value, parsed) => expect(timeZoneSchema.parse(value)).toBe(parsed));

	it.each([[''], ['Mars/Olympus'], ['x'.repeat(65)], [42]])('refuses %j with the zone message', (value) => {
		const result = timeZoneSchema.safeParse(value);
		expect(result.success).toBe(false);
		expect(result.error?.issues[0].message).toBe('Invalid timezone');
	});
});

describe('calendar days in a zone', () => {
	it('reads the date where the zone is, not in UTC', () => {
		expect(dateInZone(at('2026-03-31T22:30:00Z'), 'Europe/Berlin')).toBe('2026-04-01');
		expect(dateInZone(new Date('2026-03-31T22:30:00Z'), 'America/Los_Angeles')).toBe('2026-03-31');
	});

	it.each([
		['same local day across midnight UTC', '2026-03-31T21:00:00Z', '2026-03-31T22:30:00Z', 'America/New_York', 0],
		['next local day', '2026-03-31T21:00:00Z', '2026-03-31T22:30:00Z', 'Europe/Berlin', 1],
		['backwards', '2026-04-02T10:00:00Z', '2026-03-30T10:00:00Z', 'UTC', -3],
		['over the spring-forward night (23-hour day)', '2026-03-28T23:30:00Z', '2026-03-29T22:30:00Z', 'Europe/Berlin', 1]
	])('dayDiffInZone: %s', (_name, from, to, zone, days) => {
		expect(dayDiffInZone(at(from), at(to), zone)).toBe(days);
	});

	it.each([
		['2026-02-28', 1, '2026-03-01'],
		['2024-02-28', 1, '2024-02-29'],
		['2026-01-01', -1, '2025-12-31'],
		['2026-03-29', 7, '2026-04-05']
	])('addDaysToDate(%s, %d)', (date, days, expected) => expect(addDaysToDate(date, days)).toBe(expected));
});

describe('zoneNameAt', () => {
	it.each([
		['Europe/Berlin', Date.UTC(2026, 0, 15, 12), 'GMT+1'],
		['Europe/Berlin', Date.UTC(2026, 6, 15, 12), 'GMT+2'],
		['America/New_York', Date.UTC(2026, 0, 15, 12), 'EST'],
		['UTC', Date.UTC(2026, 0, 15, 12), 'UTC'],
		['Mars/Olympus', Date.UTC(2026, 0, 15, 12), '']
	])('names %s at %d as %j', (zone, instant, name) => {
		expect(zoneNameAt(instant, zone)).toBe(name);
	});
});
