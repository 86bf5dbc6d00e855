// The proofreader's rules as data in, data out: the text a "delta" adds, the message an
// ended run shows, what the panel says in each state, and the outcome of a send to
// reviewers. No Svelte, no DOM, no requests.

export const interruptedMessage = 'Proofreading was interrupted.';
export const connectionFailedMessage = 'Connection failed. Please try again.';
export const unexpectedErrorMessage = 'An unexpected error occurred';
export const openFailedToast = 'Failed to proofread content';
export const idleHint = 'Click "Start" to proofread your story content with AI.';
export const analyzingHint = 'Analyzing your content...';
export const sendFailedMessage = 'Failed to send to reviewers';

/** A delta's data is a JSON string; anything else is taken as it stands. */
export function deltaText(data: string): string {
	try {
		const parsed: unknown = JSON.parse(data);
		return typeof parsed === 'string' ? parsed : data;
	} catch {
		return data;
	}
}

/** The message an error event carries in `{message}`, if any. */
export function errorEventMessage(data: string | undefined): string | undefined {
	if (!data) return undefined;
	try {
		const parsed: unknown = JSON.parse(data);
		if (parsed && typeof parsed === 'object' && 'message' in parsed) {
			const message = (parsed as { message: unknown }).message;
			if (typeof message === 'string' && message.trim() !== '') return message;
		}
	} catch {
		// Not JSON: the event names no message of its own.
	}
	return undefined;
}

/** Why a run ended in error: the event's own message, else whether text had arrived. */
export function runErrorMessage(eventMessage: string | undefined, hadText: boolean): string {
	return eventMessage ?? (hadText ? interruptedMessage : connectionFailedMessage);
}

export type PanelView = { kind: 'notes' } | { kind: 'hint'; text: string } | { kind: 'error'; text: string };

/** What the panel's body shows: the notes win, then the error, then the hints. */
export function panelView(text: string, running: boolean, error: string | null): PanelView {
	if (text !== '') return { kind: 'notes' };
	if (error) return { kind: 'error', text: error };
	return { kind: 'hint', text: running ? analyzingHint : idleHint };
}

const plural = (count: number, word: string) => `${word}${count > 1 ? 's' : ''}`;

/** "Send to 1 reviewer", "Send to 3 reviewers". */
export function sendToReviewersLabel(count: number): string {
	return `Send to ${count} ${plural(count, 'reviewer')}`;
}

export interface ReviewerSendResult {
	status?: unknown;
	[key: string]: unknown;
}

export interface SendOutcome {
	type: 'success' | 'error' | 'warning';
	message: string;
	sent: number;
	failed: number;
}

/** The toast after a send: sent = results with status "sent", failed = the others. */
export function sendOutcome(results: readonly ReviewerSendResult[]): SendOutcome {
	const sent = results.filter((result) => result?.status === 'sent').length;
	const failed = results.length - sent;
	if (failed === 0) return { type: 'success', message: `Sent preview to ${sent} ${plural(sent, 'reviewer')}`, sent, failed };
	if (sent === 0) return { type: 'error', message: `Failed to send to all ${failed} ${plural(failed, 'reviewer')}`, sent, failed };
	return { type: 'warning', message: `Sent to ${sent}, failed for ${failed} ${plural(failed, 'reviewer')}`, sent, failed };
}
