// The paywall's service calls: read a stack's paywall and save the whole offer in one
// request. Failures are thrown as the application client's errors, whose message is fit
// to show. Never shows anything or navigates.

import { apiRequest } from '$lib/api/app-client';
import { pathSegment } from '$lib/api/url-parts';
import { parsePaywall, type PaywallData, type PaywallRequest } from './paywall';

/** The stack's paywall, or null when the service has none yet. */
export async function readPaywall(stackId: string): Promise<PaywallData | null> {
	const reply = await apiRequest<{ data?: unknown }>(`/stack/${pathSegment(stackId)}/paywall`);
	return parsePaywall(reply?.data);
}

export async function savePaywall(stackId: string, request: PaywallRequest): Promise<PaywallData | null> {
	const reply = await apiRequest<{ data?: unknown }>(`/stack/${pathSegment(stackId)}/paywall`, { method: 'PUT', body: JSON.stringify(request) });
	return parsePaywall(reply?.data);
}
