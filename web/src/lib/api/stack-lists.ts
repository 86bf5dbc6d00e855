// Stack summary and space lists of the application client. `listAllStackSummaries`
// pages through every summary; a page that adds no row not seen before ends the loop,
// so a service that repeats pages cannot make it run forever.

import { apiRequest } from './app-client';
import type { Envelope } from './envelope';
import type { ServiceRecord } from './records';
import { queryString } from './url-parts';

export interface StackSummary {
	stackId: string;
	updatedAt?: string | number | null;
	publicationState?: string;
	path?: string;
	[key: string]: unknown;
}

export interface StackSummaryFilters {
	limit?: number;
	type?: string;
	/** Parent stack; null lists the top level. */
	stackId?: string | null;
	publicationState?: string;
	published?: boolean;
	isFeatured?: boolean;
	sort?: string;
	direction?: 'asc' | 'desc' | string;
	offset?: number;
}

export const summaryPageSize = 100;

const flag01 = (value: boolean | undefined) => (value === undefined ? undefined : value ? '1' : '0');

export async function listStackSummaries(filters: StackSummaryFilters = {}): Promise<StackSummary[]> {
	const query = queryString(
		{
			view: 'summary',
			limit: filters.limit,
			type: filters.type,
			stack_id: filters.stackId === null ? '' : filters.stackId,
			publication_state: filters.publicationState,
			published: flag01(filters.published),
			is_featured: flag01(filters.isFeatured),
			sort: filters.sort,
			direction: filters.direction,
			offset: filters.offset
		},
		filters.stackId === null ? ['stack_id'] : []
	);
	const reply = await apiRequest<Envelope<StackSummary[]>>(`/stack${query}`);
	return reply?.data ?? [];
}

export async function listAllStackSummaries(
	filters: Omit<StackSummaryFilters, 'limit' | 'offset'> = {}
): Promise<StackSummary[]> {
	const rows: StackSummary[] = [];
	const seen = new Set<string>();
	let received = 0;
	for (;;) {
		const page = await listStackSummaries({ ...filters, limit: summaryPageSize, offset: received });
		received += page.length;
		let added = 0;
		for (const row of page) {
			const key = String(row.stackId ?? row.id);
			if (seen.has(key)) continue;
			seen.add(key);
			rows.push(row);
			added += 1;
		}
		if (page.length < summaryPageSize || added === 0) return rows;
	}
}

export async function listSpaces(limit = 100): Promise<ServiceRecord[]> {
	const reply = await apiRequest<Envelope<ServiceRecord[]>>(`/stack/spaces${queryString({ limit })}`);
	return reply?.data ?? [];
}
