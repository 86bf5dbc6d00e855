import { describe, expect, it, vi } from 'vitest';
import type { Account, StackRecord } from '$lib/api/records';
import { carouselHostProps } from './carousel-host';

const account = (name: string | null, customColors: unknown) => ({ id: 'a', name, username: 'ada', properties: { branding: { customColors } } }) as unknown as Account;

describe('the carousel editor host props', () => {
	it('names without tags, the space before the creator, and only valid custom colours', async () => {
		const saved = vi.fn(async () => ({}));
		const onclose = vi.fn();
		const props = carouselHostProps({
			stack: { id: 's1', contentDraft: { title: 'T' } } as unknown as StackRecord,
			space: { id: 'space', contentDraft: { title: '<b>Harbour</b> Notes' } } as unknown as StackRecord,
			account: account('Ada <i>L.</i>', ['#1d3557', 'red', '#ABCDEF', 7]),
			media: [{ id: 'm1', type: 'image', url: 'https://example.test/m1.jpg' }],
			apiBaseUrl: 'https://api.example.test/api/',
			authHeaders: () => undefined,
			saveBrandColors: saved,
			onclose
		});
		expect(props).toMatchObject({ publication: 'Harbour Notes', creator: 'Ada L.', brandColors: ['#1d3557', '#ABCDEF'], apiBaseUrl: 'https://api.example.test/api' });
		expect(props.media[0].url).toBe('https://example.test/m1.jpg');
		await props.onbrandcolorschange(['#000001']);
		expect(saved).toHaveBeenCalledWith(['#000001']);
		props.onclose({ prepared: true });
		expect(onclose).toHaveBeenCalledWith(true);
	});

	it('falls back to the creator as publication without a space, and to "/api" without a base', () => {
		const props = carouselHostProps({
			stack: { id: 's1' } as unknown as StackRecord,
			space: null,
			account: account(null, undefined),
			media: [],
			apiBaseUrl: '',
			authHeaders: () => undefined,
			saveBrandColors: async () => ({}),
			onclose: () => {}
		});
		expect(props).toMatchObject({ publication: 'ada', creator: 'ada', brandColors: [], apiBaseUrl: '/api' });
	});
});
