// The service calls of the create dialog: the slug suggestion for a title, the create
// call, and the spaces a story can go into. Errors pass through as the application
// client throws them (`HttpError`, `ValidationException`); nothing here shows a toast.

import { apiRequest } from '$lib/api/app-client';
import type { Envelope } from '$lib/api/envelope';
import type { StackRecord } from '$lib/api/records';
import { listSpaces } from '$lib/api/stack-lists';
import type { CreateRequest, SpaceChoice } from './create-stack';

export const createStackClient = {
	async suggestSlug(title: string): Promise<string> {
		const reply = await apiRequest<Envelope<{ slug?: unknown }>>('/stack/suggest-slug', {
			method: 'POST',
			body: JSON.stringify({ slug: title })
		});
		return typeof reply?.data?.slug === 'string' ? reply.data.slug : '';
	},

	async create(request: CreateRequest): Promise<StackRecord> {
		const reply = await apiRequest<Envelope<StackRecord>>('/stack', { method: 'POST', body: JSON.stringify(request) });
		return reply.data;
	},

	async listSpaces(): Promise<SpaceChoice[]> {
		return (await listSpaces()) as SpaceChoice[];
	},

	createFirstSpace(): Promise<SpaceChoice> {
		return this.create({ type: 'space', title: 'Untitled' }) as Promise<SpaceChoice>;
	}
};
