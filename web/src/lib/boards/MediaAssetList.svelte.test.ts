import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { recordStores } from '$lib/api/record-stores.svelte';
import MediaAssetList from './MediaAssetList.svelte';
import { moveIdToPlaceOf } from './media-item';

function fakeTransfer(): DataTransfer {
	const data = new Map<string, string>();
	return { setData: (type: string, value: string) => void data.set(type, value), getData: (type: string) => data.get(type) ?? '' } as unknown as DataTransfer;
}

const tile = (name: string) => screen.getByRole('img', { name }).closest('[draggable]') as HTMLElement;

describe('moveIdToPlaceOf', () => {
	it.each([
		['forward', 'a', 'c', ['b', 'c', 'a']],
		['backward', 'c', 'a', ['c', 'a', 'b']],
		['onto itself', 'b', 'b', ['a', 'b', 'c']],
		['unknown target', 'a', 'x', ['a', 'b', 'c']]
	])('%s', (_name, dragged, target, expected) => {
		expect(moveIdToPlaceOf(['a', 'b', 'c'], dragged, target)).toEqual(expected);
	});
});

describe('MediaAssetList rearranging', () => {
	const media = [
		{ id: 'a', filename: 'a.jpg', previewUrl: 'blob:a' },
		{ id: 'b', filename: 'b.jpg', previewUrl: 'blob:b' },
		{ id: 'c', filename: 'c.jpg', previewUrl: 'blob:c' }
	];

	it('reports the new order while a tile is dragged over others and the final order at the end', async () => {
		const onrearrange = vi.fn();
		const onrearrangeend = vi.fn();
		render(MediaAssetList, { media, allowDragDrop: true, onrearrange, onrearrangeend });
		const list = screen.getByRole('list', { name: 'Media' });
		expect(within(list).getAllByRole('listitem')).toHaveLength(3);

		await fireEvent.dragStart(tile('a.jpg'), { dataTransfer: fakeTransfer() });
		await fireEvent.dragOver(tile('c.jpg'));
		expect(onrearrange).toHaveBeenLastCalledWith(['b', 'c', 'a']);
		await fireEvent.dragEnd(tile('a.jpg'));
		expect(onrearrangeend).toHaveBeenCalledWith(['a', 'b', 'c']);
	});

	it('leaves the order alone without drag and drop or without a dragged tile of its own', async () => {
		const onrearrange = vi.fn();
		render(MediaAssetList, { media, onrearrange });
		await fireEvent.dragStart(tile('a.jpg'), { dataTransfer: fakeTransfer() });
		await fireEvent.dragOver(tile('c.jpg'));
		expect(onrearrange).not.toHaveBeenCalled();
	});
});

describe('MediaAssetList of stored media', () => {
	it('takes the records of the ids from the media store, skips missing ones and numbers the tiles', () => {
		recordStores.media['media-b'] = { id: 'media-b', filename: 'b.jpg', formats: { jpeg: { widths: [640], urls: { '640': 'https://cdn.test/b.jpg' } } } };
		recordStores.media['media-a'] = { id: 'media-a', filename: 'a.jpg', type: 'article', content: { headline: '<b>Harbour</b> notes' } };
		render(MediaAssetList, { mediaIds: ['media-b', 'media-gone', 'media-a'], label: 'Board media' });
		const items = within(screen.getByRole('list', { name: 'Board media' })).getAllByRole('listitem');
		expect(items.map((item) => item.textContent?.replace(/\s+/g, ' ').trim())).toEqual(['1', 'Harbour notes 2']);
		expect(screen.getByRole('img', { name: 'b.jpg' })).toHaveAttribute('srcset', 'https://cdn.test/b.jpg 640w');
		delete recordStores.media['media-a'];
		delete recordStores.media['media-b'];
	});
});

describe('MediaAssetList as a windowed grid', () => {
	const many = Array.from({ length: 1000 }, (_, index) => ({ id: `m${index}`, filename: `m${index}.jpg` }));
	const reportedIds = (report: ReturnType<typeof vi.fn>) => (report.mock.lastCall?.[0] as Array<{ id: string }>).map((media) => media.id);

	it('tells its owner which tiles are mounted as it scrolls, and none once it is gone', async () => {
		const onvisiblechange = vi.fn();
		const { unmount } = render(MediaAssetList, { media: many, grid: true, onvisiblechange });
		const list = screen.getByRole('list', { name: 'Media' });
		const first = reportedIds(onvisiblechange);
		expect(first[0]).toBe('m0');
		expect(first).toEqual(within(list).getAllByRole('listitem').map((item) => item.querySelector('[data-media-id]')!.getAttribute('data-media-id')));

		list.scrollTop = 20_000;
		await fireEvent.scroll(list);
		const later = reportedIds(onvisiblechange);
		expect(later.length).toBeGreaterThan(0);
		expect(Number(later[0].slice(1))).toBeGreaterThan(50);
		expect(later).toEqual(within(list).getAllByRole('listitem').map((item) => item.querySelector('[data-media-id]')!.getAttribute('data-media-id')));

		unmount();
		expect(onvisiblechange).toHaveBeenLastCalledWith([]);
	});
});
