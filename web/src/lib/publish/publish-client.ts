// The service calls of publishing: publish a stack, the newsletter's recipient
// estimate and preview, the publication calendar, the payout account's status and
// the account's brand colours. Typed arguments in, typed results out; failures are
// thrown as the application client's errors, whose message is fit to show. Never
// shows anything or navigates.

import { apiRaw, apiRequest } from '$lib/api/app-client';
import { asErrorBody, nestedError, readJsonBody, shownMessage } from '$lib/api/envelope';
import { pathSegment, queryString } from '$lib/api/url-parts';
import type { PublishRequestBody } from './publish-dialog';

interface DataReply<T> {
	data?: T;
}

export interface NewsletterPreview {
	subject: string;
	html: string;
	senderName: string;
}

export interface CalendarEntry {
	title: string;
	publishedAt: number | string;
	spaceName: string;
	state: string;
	spaceLayout: string;
}

export interface CalendarDay {
	date: string;
	entries: CalendarEntry[];
}

/** The text of a failure for the user, or `fallback` when it carries none. */
export function failureText(error: unknown, fallback: string): string {
	const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
	return message.trim() !== '' ? message : fallback;
}

export const publishClient = {
	/** Publishes or schedules; resolves to the updated stack as the service returns it. */
	async publish(stackId: string, body: PublishRequestBody): Promise<Record<string, unknown>> {
		const reply = await apiRequest<DataReply<Record<string, unknown>>>(`/stack/${pathSegment(stackId)}/publish`, {
			method: 'POST',
			body: JSON.stringify(body)
		});
		return reply?.data ?? {};
	},

	/** Estimated recipients for an audience; a missing number counts as 0. */
	async newsletterCount(stackId: string, visibility: string, signal?: AbortSignal): Promise<number> {
		const reply = await apiRequest<DataReply<number>>(
			`/stack/${pathSegment(stackId)}/newsletter-count${queryString({ visibility })}`,
			{ signal }
		);
		const count = reply?.data;
		return typeof count === 'number' && Number.isFinite(count) ? count : 0;
	},

	async newsletterPreview(stackId: string): Promise<NewsletterPreview> {
		const reply = await apiRequest<DataReply<Partial<NewsletterPreview>>>(`/stack/${pathSegment(stackId)}/newsletter-preview`);
		const data = reply?.data ?? {};
		return { subject: String(data.subject ?? ''), html: String(data.html ?? ''), senderName: String(data.senderName ?? '') };
	},

	async publicationCalendar(from: string, to: string, timeZone: string): Promise<CalendarDay[]> {
		const reply = await apiRequest<DataReply<CalendarDay[]>>(`/stack/publication-calendar${queryString({ from, to, timeZone })}`);
		return Array.isArray(reply?.data) ? reply.data : [];
	}
};

/** Whether the account can take payments; the caller treats a failure as "no". */
export async function paymentAccountStatus(): Promise<{ chargesEnabled: boolean }> {
	const reply = await apiRequest<DataReply<{ chargesEnabled?: unknown }>>('/membership/payouts/status');
	return { chargesEnabled: reply?.data?.chargesEnabled === true };
}

/** Saves the account's custom colours; resolves to the updated account, rejects with the service's message or "Unknown error". */
export async function saveBrandColors(customColors: unknown): Promise<Record<string, unknown>> {
	const response = await apiRaw('/account/branding', { method: 'POST', body: JSON.stringify({ customColors }) });
	const body = await readJsonBody(response);
	if (response.ok) return ((body as DataReply<Record<string, unknown>>)?.data ?? {}) as Record<string, unknown>;
	const errorBody = asErrorBody(body);
	throw new Error(shownMessage(nestedError(errorBody).message) ?? shownMessage(errorBody.message) ?? 'Unknown error');
}
