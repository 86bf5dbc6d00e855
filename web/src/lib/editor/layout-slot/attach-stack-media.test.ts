import { describe, expect, it, vi } from 'vitest';
import type { ServiceRecord } from '$lib/api/records';
import { attachStackMedia, type AttachStack } from './attach-stack-media';

const ready = (id: string, type = 'image', extra: Record<string, unknown> = {}): ServiceRecord => ({
	id,
	type,
	formats: type === 'video' ? { mp4: { widths: [720], urls: { '720': '/720.mp4' } } } : { webp: { widths: [640], urls: { '640': '/640.webp' } } },
	expiresAt: null,
	...extra
});

const stack: AttachStack = {
	id: 'st1',
	contentDraft: {
		blocks: [{ slots: [{ primaryMediaId: 'in-slot', slots: [{ mediaIds: ['in-gallery'] }] }] }],
		mediaIds: ['in-list'],
		detachedMediaIds: ['detached']
	}
};

describe('attachStackMedia', () => {
	it('sends only ids the stack does not hold in one request, and keeps the given order', async () => {
		const media: Record<string, ServiceRecord> = { 'in-slot': ready('in-slot'), 'in-gallery': ready('in-gallery'), 'in-list': ready('in-list'), detached: ready('detached') };
		const post = vi.fn(async () => [ready('new-1'), ready('new-2')]);
		const result = await attachStackMedia(stack, ['new-2', 'in-slot', 'new-1', 'in-gallery', 'detached', 'in-list'], {}, { media, post });
		expect(post).toHaveBeenCalledTimes(1);
		expect(post).toHaveBeenCalledWith({ mediaIds: ['new-2', 'new-1'], stackId: 'st1' });
		expect(result.map((record) => record.id)).toEqual(['new-2', 'in-slot', 'new-1', 'in-gallery', 'detached', 'in-list']);
		expect(media['new-1']).toBeDefined();
	});

	it('sends a held id the interface does not know yet, and every id when a slot is named', async () => {
		const post = vi.fn(async () => [ready('in-slot')]);
		await attachStackMedia(stack, ['in-slot'], {}, { media: {}, post });
		expect(post).toHaveBeenLastCalledWith({ mediaIds: ['in-slot'], stackId: 'st1' });
		await attachStackMedia(stack, ['in-slot'], { slotId: 's9' }, { media: { 'in-slot': ready('in-slot') }, post });
		expect(post).toHaveBeenLastCalledWith({ mediaIds: ['in-slot'], stackId: 'st1', slotId: 's9' });
	});

	it('answers only existing records of the allowed types that are ready and do not expire', async () => {
		const media: Record<string, ServiceRecord> = {
			photo: ready('photo'),
			video: ready('video', 'video'),
			converting: ready('converting', 'image', { formats: null }),
			expiring: ready('expiring', 'image', { expiresAt: '2027-01-01' })
		};
		const post = vi.fn(async () => []);
		const ids = ['photo', 'video', 'converting', 'expiring', 'missing'];
		expect((await attachStackMedia(stack, ids, {}, { media, post })).map((record) => record.id)).toEqual(['photo']);
		expect((await attachStackMedia(stack, ids, { types: ['image', 'video'] }, { media, post })).map((record) => record.id)).toEqual(['photo', 'video']);
	});

	it('makes no request when every id is already held and known', async () => {
		const post = vi.fn(async () => []);
		await attachStackMedia(stack, ['in-list'], {}, { media: { 'in-list': ready('in-list') }, post });
		expect(post).not.toHaveBeenCalled();
	});
});
