/**
 * The publishing-rhythm editor of a space: the stored schedule shown as its summary, the
 * sentence the author types, its preview from the service and the save or removal.
 * Previews are numbered: an answer counts only when it is the latest one asked for and
 * the text and zone are still what was sent, so a slow old answer never replaces a newer
 * preview. Typing abandons a running preview. The service calls and toasts come in
 * through the constructor; the page thread only.
 */
import { failureText } from '$lib/publish/publish-client';
import { parsePublishingSchedule, publishingScheduleSummary, type PublishingSchedule } from '$lib/publish/publishing-schedule';
import { browserTimeZone } from '$lib/publish/time-zones';
import type { SchedulePreview } from './stack-settings-client';

export interface RhythmDeps {
	preview(text: string, timeZone: string, signal: AbortSignal): Promise<SchedulePreview>;
	save(value: PublishingSchedule | null): Promise<unknown>;
	/** The saved schedule (or null) for the editor's copy of the stack. */
	saved(schedule: PublishingSchedule | null): void;
	toastSuccess(message: string): void;
	toastError(message: string): void;
}

export const maxRhythmTextLength = 500;

/** The stored value as a schedule; anything that does not parse counts as none. */
export function readSchedule(value: unknown): PublishingSchedule | null {
	if (value === null || value === undefined) return null;
	try {
		return parsePublishingSchedule(value);
	} catch {
		return null;
	}
}

/** An occurrence as a full date with a short time, in the schedule's zone. */
export function formatOccurrence(instant: unknown, timeZone: string): string {
	const ms = typeof instant === 'number' ? instant : typeof instant === 'string' ? Date.parse(instant) : Number.NaN;
	if (!Number.isFinite(ms)) return String(instant);
	try {
		return new Intl.DateTimeFormat('en-US', { dateStyle: 'full', timeStyle: 'short', timeZone }).format(ms);
	} catch {
		return new Date(ms).toISOString();
	}
}

export interface RhythmPreview {
	schedule: PublishingSchedule;
	summary: string;
	occurrences: string[];
}

export class PublishingRhythm {
	#deps: RhythmDeps;
	#stored = $state<PublishingSchedule | null>(null);
	#editing = $state(false);
	#text = $state('');
	#zone = $state('');
	#preview = $state<RhythmPreview | null>(null);
	#error = $state<string | null>(null);
	#previewing = $state(false);
	#saving = $state(false);
	#sequence = 0;
	#abort: AbortController | null = null;

	constructor(stored: unknown, deps: RhythmDeps, zone: string = browserTimeZone()) {
		this.#deps = deps;
		this.#stored = readSchedule(stored);
		this.#zone = this.#stored?.timezone ?? zone;
	}

	get stored(): PublishingSchedule | null {
		return this.#stored;
	}
	get summary(): string {
		return this.#stored ? publishingScheduleSummary(this.#stored) : '';
	}
	/** The input shows while editing, and always without a stored schedule. */
	get showsInput(): boolean {
		return this.#editing || this.#stored === null;
	}
	get text(): string {
		return this.#text;
	}
	get zone(): string {
		return this.#zone;
	}
	get preview(): RhythmPreview | null {
		return this.#preview;
	}
	get error(): string | null {
		return this.#error;
	}
	get previewing(): boolean {
		return this.#previewing;
	}
	get saving(): boolean {
		return this.#saving;
	}
	get canPreview(): boolean {
		return this.#text.trim() !== '' && this.#zone !== '' && !this.#previewing;
	}

	/** Typing: any running preview is abandoned and the old preview and error go. */
	setText(value: string): void {
		this.#text = value.slice(0, maxRhythmTextLength);
		this.#abandon();
		this.#preview = null;
		this.#error = null;
	}

	edit(): void {
		this.#editing = true;
		this.setText(this.summary);
	}

	cancelEdit(): void {
		this.#editing = false;
		this.setText('');
	}

	async requestPreview(): Promise<void> {
		const text = this.#text.trim();
		const zone = this.#zone;
		if (!text || !zone) return;
		this.#abandon();
		const sequence = ++this.#sequence;
		const abort = new AbortController();
		this.#abort = abort;
		this.#previewing = true;
		this.#error = null;
		const current = () => sequence === this.#sequence && text === this.#text.trim() && zone === this.#zone;
		try {
			const answer = await this.#deps.preview(text, zone, abort.signal);
			if (!current()) return;
			const schedule = parsePublishingSchedule(answer.schedule);
			this.#preview = {
				schedule,
				summary: publishingScheduleSummary(schedule),
				occurrences: answer.occurrences.map((instant) => formatOccurrence(instant, schedule.timezone))
			};
		} catch (error) {
			if (current()) this.#error = failureText(error, 'Could not interpret publishing rhythm');
		} finally {
			if (sequence === this.#sequence) {
				this.#previewing = false;
				this.#abort = null;
			}
		}
	}

	/** Saves the previewed schedule. */
	async save(): Promise<void> {
		if (this.#preview) await this.#put(this.#preview.schedule);
	}

	async remove(): Promise<void> {
		await this.#put(null);
	}

	async #put(value: PublishingSchedule | null): Promise<void> {
		if (this.#saving) return;
		this.#saving = true;
		try {
			const reply = readSchedule(await this.#deps.save(value));
			this.#stored = reply;
			if (reply) this.#zone = reply.timezone;
			this.#editing = false;
			this.setText('');
			this.#deps.saved(reply);
			this.#deps.toastSuccess(value === null ? 'Publishing rhythm removed' : 'Publishing rhythm saved');
		} catch (error) {
			this.#deps.toastError(failureText(error, 'Could not save publishing rhythm'));
		} finally {
			this.#saving = false;
		}
	}

	#abandon(): void {
		this.#sequence += 1;
		this.#abort?.abort();
		this.#abort = null;
		this.#previewing = false;
	}
}
