import { describe, expect, it } from 'vitest';
import { HttpError } from '$lib/api/errors';
import type { PublishingSchedule } from '$lib/publish/publishing-schedule';
import { PublishingRhythm, type RhythmDeps } from './publishing-rhythm.svelte';
import type { SchedulePreview } from './stack-settings-client';

const weekly = (weekday: string, time: string, timezone = 'Europe/Berlin'): PublishingSchedule =>
	({ version: 1, timezone, rule: { kind: 'weekly', interval: 1, weekdays: [weekday] }, times: [time], reminderDays: 1 }) as PublishingSchedule;

/** A preview call answered by the test, in whatever order it likes. */
function deferredPreviews() {
	const pending: Array<{ text: string; zone: string; answer: (value: SchedulePreview) => void; fail: (error: unknown) => void }> = [];
	const log: string[] = [];
	const deps: RhythmDeps = {
		preview: (text, zone) =>
			new Promise((answer, fail) => {
				pending.push({ text, zone, answer, fail });
			}),
		save: async (value) => {
			log.push(`put ${value === null ? 'null' : (value as PublishingSchedule).rule.kind}`);
			return value;
		},
		saved: (schedule) => log.push(`editor ${schedule ? schedule.rule.kind : 'none'}`),
		toastSuccess: (message) => log.push(`ok ${message}`),
		toastError: (message) => log.push(`error ${message}`)
	};
	return { pending, log, deps };
}

describe('publishing rhythm', () => {
	it('uses only the latest preview when answers come back out of order', async () => {
		const { pending, deps } = deferredPreviews();
		const rhythm = new PublishingRhythm(null, deps, 'Europe/Berlin');
		rhythm.setText('Every Thursday at 6pm');
		const first = rhythm.requestPreview();
		rhythm.setText('Every Saturday at 6am');
		const second = rhythm.requestPreview();
		expect(pending.map((call) => call.text)).toEqual(['Every Thursday at 6pm', 'Every Saturday at 6am']);

		pending[1].answer({ schedule: weekly('SA', '06:00'), occurrences: ['2026-01-10T05:00:00.000Z'] });
		await second;
		pending[0].answer({ schedule: weekly('TH', '18:00'), occurrences: [] });
		await first;
		expect(rhythm.preview?.summary).toBe('Every Saturday at 6am, remind me 1 day before');
		expect(rhythm.preview?.occurrences).toEqual(['Saturday, January 10, 2026 at 6:00 AM']);
		expect(rhythm.previewing).toBe(false);
	});

	it('drops an answer or a failure that arrives after the text changed', async () => {
		const { pending, deps } = deferredPreviews();
		const rhythm = new PublishingRhythm(null, deps, 'UTC');
		rhythm.setText('Every Thursday at 6pm');
		const running = rhythm.requestPreview();
		rhythm.setText('Every Thursday at 7pm');
		expect(rhythm.previewing).toBe(false);
		pending[0].fail(new HttpError(422, 'Not understood'));
		await running;
		expect(rhythm.error).toBeNull();
		expect(rhythm.preview).toBeNull();

		const again = rhythm.requestPreview();
		pending[1].fail(new HttpError(422, 'Not understood'));
		await again;
		expect(rhythm.error).toBe('Not understood');
		rhythm.setText('Every Thursday at 8pm');
		expect(rhythm.error).toBeNull();
	});

	it('saves the preview, shows its summary, and removes it again', async () => {
		const { pending, log, deps } = deferredPreviews();
		const rhythm = new PublishingRhythm(null, deps, 'UTC');
		expect(rhythm.showsInput).toBe(true);
		rhythm.setText('Every Thursday at 6pm');
		const preview = rhythm.requestPreview();
		pending[0].answer({ schedule: weekly('TH', '18:00', 'Asia/Tokyo'), occurrences: [] });
		await preview;
		await rhythm.save();
		expect(rhythm.showsInput).toBe(false);
		expect(rhythm.summary).toBe('Every Thursday at 6pm, remind me 1 day before');
		expect(rhythm.zone).toBe('Asia/Tokyo');

		rhythm.edit();
		expect(rhythm.text).toBe('Every Thursday at 6pm, remind me 1 day before');
		rhythm.cancelEdit();
		expect(rhythm.showsInput).toBe(false);

		await rhythm.remove();
		expect(rhythm.showsInput).toBe(true);
		expect(rhythm.stored).toBeNull();
		expect(log).toEqual([
			'put weekly',
			'editor weekly',
			'ok Publishing rhythm saved',
			'put null',
			'editor none',
			'ok Publishing rhythm removed'
		]);
	});

	it('keeps the stored schedule when saving fails', async () => {
		const { log, deps } = deferredPreviews();
		deps.save = async () => {
			throw new Error('');
		};
		const rhythm = new PublishingRhythm(weekly('MO', '09:00'), deps);
		await rhythm.remove();
		expect(rhythm.stored?.rule.kind).toBe('weekly');
		expect(log).toEqual(['error Could not save publishing rhythm']);
	});

	it.each([
		['nothing', null],
		['an unparsable record', { version: 2 }],
		['a schedule with two equal times', { ...weekly('MO', '09:00'), times: ['09:00', '09:00'] }]
	])('opens %s as no schedule, in the given zone', (_what, stored) => {
		const rhythm = new PublishingRhythm(stored, deferredPreviews().deps, 'America/New_York');
		expect(rhythm.stored).toBeNull();
		expect(rhythm.showsInput).toBe(true);
		expect(rhythm.zone).toBe('America/New_York');
		expect(rhythm.canPreview).toBe(false);
	});

	it('takes the stored schedule’s zone over the browser’s', () => {
		const rhythm = new PublishingRhythm(weekly('MO', '09:00', 'Asia/Tokyo'), deferredPreviews().deps, 'UTC');
		expect(rhythm.zone).toBe('Asia/Tokyo');
		expect(rhythm.showsInput).toBe(false);
	});
});
