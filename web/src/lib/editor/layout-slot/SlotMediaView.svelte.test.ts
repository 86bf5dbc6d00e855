import { afterEach, describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { recordStores, storeReset } from '$lib/api/record-stores.svelte';
import type { SlotRecord } from '$lib/api/records';
import SlotMediaView from './SlotMediaView.svelte';

afterEach(() => storeReset());

const slot = { id: 's1', type: 'media', primaryMediaId: 'm1', mediaIds: ['m1'], properties: {} } as unknown as SlotRecord;
const formats = { webp: { '640': { url: 'https://media.test/m1-640.webp', width: 640, height: 427 } } };

describe('SlotMediaView', () => {
	it('waits only while the photo is processing and shows it once its record is ready', async () => {
		recordStores.media.m1 = { id: 'm1', type: 'image', filename: 'pier.jpg', formats: {} };
		render(SlotMediaView, { props: { slot } });
		expect(screen.getByText('Generating thumbnail...')).toBeTruthy();
		expect(screen.queryByRole('img')).toBeNull();

		recordStores.media.m1 = { id: 'm1', type: 'image', filename: 'pier.jpg', isReady: true, formats };
		await tick();
		expect(screen.queryByText('Generating thumbnail...')).toBeNull();
		expect(screen.getByRole('img', { name: 'pier.jpg' })).toBeTruthy();
	});
});
