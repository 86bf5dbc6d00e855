// The settings calls against the stand-in: what each sends and what comes back, and
// the refusals the dialog shows as the service's message.

import { describe, expect, it } from 'vitest';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { parsePublishingSchedule } from '$lib/publish/publishing-schedule';
import { fixtureIds } from '../../../stand-in/state';
import { stackSettingsClient as client } from './stack-settings-client';

const session = useStandIn();
const stack = (id: string) => session.standIn.state.collection('stack').get(id)!;

describe('stack settings client against the stand-in', () => {
	it('changes the slug with the new path, and refuses a malformed or taken one', async () => {
		await expect(client.updateSlug(fixtureIds.story, 'low-tide')).resolves.toEqual({
			slug: 'low-tide',
			url: 'https://ada.example.test/ada/low-tide',
			path: '/ada/low-tide'
		});
		await expect(client.updateSlug(fixtureIds.story, 'Low Tide')).rejects.toThrow('lowercase letters');
		await expect(client.updateSlug(fixtureIds.secondStory, 'low-tide')).rejects.toThrow('already in use');
	});

	it('sends only the changed flags and the SEO texts it was given', async () => {
		await client.updateFlags(fixtureIds.story, { isFeatured: true });
		await expect(client.updateSeo(fixtureIds.story, { seoTitle: 'Harbour' })).resolves.toEqual({ seoTitle: 'Harbour', seoDescription: '' });
		await expect(client.updateSeo(fixtureIds.story, { seoDescription: 'x' })).rejects.toThrow('SEO description must be between 2 and 155');
		const bodies = (await session.control.requests('api')).filter((entry) => entry.method === 'PATCH').map((entry) => entry.body);
		expect(bodies).toEqual([{ isFeatured: true }, { seoTitle: 'Harbour' }, { seoDescription: 'x' }]);
		expect(stack(fixtureIds.story)).toMatchObject({ isFeatured: true, seoTitle: 'Harbour' });
		expect(stack(fixtureIds.story)).not.toHaveProperty('allowComments');
	});

	it('unpublishes a story and cancels its scheduled newsletter', async () => {
		Object.assign(stack(fixtureIds.story), { newsletterStatus: 'scheduled', newsletterScheduledAt: 1_900_000_000_000 });
		// The cancelled newsletter waits again, so the story can be published with it later.
		await expect(client.unpublish(fixtureIds.story)).resolves.toEqual({ publishedAt: null, newsletterStatus: 'pending', newsletterScheduledAt: null });
		expect(stack(fixtureIds.story).publicationState).toBe('draft');
	});

	it('moves a story only with the current version and, when it converts, the confirmation', async () => {
		const space = stack(fixtureIds.space);
		await session.control.seed({ stack: [{ ...space, id: 'space-blog', slug: 'notes', path: '/notes', properties: { layout: 'blog' } }] });
		Object.assign(stack(fixtureIds.story), { layout: 'issue', versionDraft: 3 });
		const body = { targetSpaceId: 'space-blog', expectedVersion: 2, confirmLayoutChange: true };
		await expect(client.move(fixtureIds.story, body)).rejects.toMatchObject({ status: 409, message: expect.stringContaining('changed meanwhile') });
		await expect(client.move(fixtureIds.story, { ...body, expectedVersion: 3, confirmLayoutChange: false })).rejects.toMatchObject({
			status: 409,
			message: expect.stringContaining('confirm the change')
		});
		await client.move(fixtureIds.story, { ...body, expectedVersion: 3 });
		expect(stack(fixtureIds.story)).toMatchObject({ stackId: 'space-blog', layout: 'article', path: `/notes/${fixtureIds.story}`, versionDraft: 4 });
	});

	it('removes only an empty stack', async () => {
		await expect(client.remove(fixtureIds.space)).rejects.toThrow('still holds 3 element(s)');
		await client.remove(fixtureIds.draftStory);
		expect(session.standIn.state.collection('stack').has(fixtureIds.draftStory)).toBe(false);
		await expect(client.childStacks(fixtureIds.space)).resolves.toHaveLength(2);
	});

	it('previews a known sentence with fresh idempotency keys, refuses an unknown one, and saves and removes the rhythm', async () => {
		const preview = await client.previewSchedule(fixtureIds.space, 'Every other Thursday at 6pm', 'Europe/Berlin');
		const schedule = parsePublishingSchedule(preview.schedule);
		expect(schedule.rule).toMatchObject({ kind: 'weekly-interval', interval: 2, weekdays: ['TH'] });
		expect(preview.occurrences).toHaveLength(5);
		await expect(client.previewSchedule(fixtureIds.space, 'Whenever I feel like it', 'Europe/Berlin')).rejects.toThrow('could not be understood');
		await expect(client.previewSchedule(fixtureIds.space, 'Every day at 7am', 'Mars/Olympus')).rejects.toThrow('Invalid timezone');
		const keys = (await session.control.requests('api'))
			.filter((entry) => entry.path.endsWith('/preview'))
			.map((entry) => (entry.body as { idempotencyKey: string }).idempotencyKey);
		expect(new Set(keys).size).toBe(3);

		await expect(client.saveSchedule(fixtureIds.space, schedule)).resolves.toEqual(schedule);
		await expect(client.saveSchedule(fixtureIds.space, { ...schedule, times: ['09:00', '09:00'] })).rejects.toThrow('Publishing times must be unique');
		await expect(client.saveSchedule(fixtureIds.space, null)).resolves.toBeNull();
		expect(stack(fixtureIds.space).publishingSchedule).toBeNull();
	});

	it('reads the phone number, null when the account has none', async () => {
		await expect(client.accountPhone()).resolves.toBeNull();
		session.standIn.state.collection('account').get(fixtureIds.ada)!.phoneNumber = '+47 555 01 234';
		await expect(client.accountPhone()).resolves.toBe('+47 555 01 234');
	});
});
