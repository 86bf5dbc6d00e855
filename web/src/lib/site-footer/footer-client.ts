/**
 * The account calls the footer settings make: the contact record and the branding.
 * Typed results; failures are thrown as the service client's errors. Never toasts.
 */
import { apiRequest } from '$lib/api/app-client';
import type { Contact, SubscribePlacement } from './site-footer';

const dataOf = <T>(reply: unknown): T => ((reply && typeof reply === 'object' && 'data' in reply ? (reply as { data: T }).data : reply) as T);

/** PUT /account/contact → the account's new properties. */
export async function putContact(contact: Contact): Promise<Record<string, unknown>> {
	return dataOf<Record<string, unknown>>(await apiRequest('/account/contact', { method: 'PUT', body: JSON.stringify(contact) }));
}

/** POST /account/branding → the updated account. */
export async function postBranding(branding: { footer?: { style: string; headline: string }; subscribePlacement?: SubscribePlacement }): Promise<Record<string, unknown>> {
	return dataOf<Record<string, unknown>>(await apiRequest('/account/branding', { method: 'POST', body: JSON.stringify(branding) }));
}
