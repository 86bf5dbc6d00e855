// The publishing calls against the stand-in: a scheduled publish with audience and
// newsletter, a stale version refused, estimates per audience, the calendar by day in
// the zone, the payout status and the brand colours.

import { describe, expect, it } from 'vitest';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { fixtureIds } from '../../../stand-in/state';
import { paymentAccountStatus, publishClient, saveBrandColors } from './publish-client';
import { publishRequestBody } from './publish-dialog';
import { wallClockToUtc } from './time-zones';

const session = useStandIn();

function stackRecord(id: string) {
	return session.standIn.state.collection('stack').get(id)!;
}

describe('publish client against the stand-in', () => {
	const scheduled = (version: number) =>
		publishRequestBody({
			versionDraft: version,
			mode: 'schedule',
			date: '2099-03-29',
			time: '03:00',
			timeZone: 'Europe/Berlin',
			utc: wallClockToUtc('2099-03-29', '03:00', 'Europe/Berlin').utc,
			platform: true,
			audience: 'closeCircle',
			newsletter: true,
			newsletterSelectable: true
		});

	it('schedules a story with its audience and newsletter', async () => {
		const updated = await publishClient.publish(fixtureIds.draftStory, scheduled(1));
		expect(updated).toMatchObject({ visibility: 'closeCircle', newsletterStatus: 'scheduled', publicationState: 'scheduled' });
		expect(stackRecord(fixtureIds.draftStory).publishedAt).toBe(Date.parse('2099-03-29T01:00:00Z'));
	});

	it('refuses a stale version with the service message', async () => {
		await expect(publishClient.publish(fixtureIds.draftStory, scheduled(0))).rejects.toThrow('The story changed meanwhile');
		expect(stackRecord(fixtureIds.draftStory).publishedAt).toBeNull();
	});

	it('estimates recipients per audience', async () => {
		expect(await publishClient.newsletterCount(fixtureIds.story, 'public')).toBe(3);
		expect(await publishClient.newsletterCount(fixtureIds.story, 'closeCircle')).toBe(1);
		expect(await publishClient.newsletterCount(fixtureIds.story, 'paid')).toBe(2);
	});

	it('lists publications by day in the zone', async () => {
		await publishClient.publish(fixtureIds.draftStory, scheduled(1));
		const days = await publishClient.publicationCalendar('2099-03-01', '2099-03-31', 'Europe/Berlin');
		expect(days).toEqual([
			{ date: '2099-03-29', entries: [expect.objectContaining({ title: 'Untitled', state: 'scheduled', publishedAt: Date.parse('2099-03-29T01:00:00Z') })] }
		]);
	});

	it('reads the payout status and saves brand colours', async () => {
		expect(await paymentAccountStatus()).toEqual({ chargesEnabled: false });
		const account = await saveBrandColors(['#112233']);
		expect(account.properties).toMatchObject({ branding: { customColors: ['#112233'] } });
		await expect(saveBrandColors('red')).rejects.toThrow('customColors must be a list of #rrggbb colours');
	});
});
