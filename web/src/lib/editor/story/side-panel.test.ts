import { describe, expect, it } from 'vitest';
import { applyListedOrder, blockEntry, mediaSlotsOf } from './side-panel';

describe('story side panel', () => {
	it('lists media and gallery slots with a primary media, list items included, in story order', () => {
		const blocks = [
			{ id: 'hero', type: 'hero', slots: [{ id: 'h', type: 'media', primaryMediaId: 'm0' }] },
			{
				id: 'b1',
				type: 'grid',
				slots: [
					{ id: 'e', type: 'empty' },
					{ id: 'l', type: 'list', slots: [{ id: 'l1', type: 'media', primaryMediaId: 'm1' }, { id: 'l2', type: 'text' }] },
					{ id: 'g', type: 'gallery', primaryMediaId: 'm2' },
					{ id: 'x', type: 'media', primaryMediaId: null }
				]
			}
		];
		expect(mediaSlotsOf(blocks).map((slot) => slot.id)).toEqual(['h', 'l1', 'g']);
	});

	it('describes reader blocks by name and others by their non-empty slots', () => {
		expect(blockEntry({ id: 'p', type: 'paywall', slots: [] }, () => false)).toEqual({ label: 'Paywall', cells: [] });
		const entry = blockEntry(
			{
				id: 'b',
				type: 'grid',
				slots: [
					{ id: 'v', type: 'media', primaryMediaId: 'vid' },
					{ id: 'e', type: 'embed', properties: { thumbnail: 'https://img.example/t.jpg' } },
					{ id: 'h', type: 'headline', text: '<h2>Big <b>news</b></h2>' },
					{ id: 't', type: 'text', text: '<p></p>' },
					{ id: 'n', type: 'empty' }
				]
			},
			(id) => id === 'vid'
		);
		expect(entry).toEqual({
			label: null,
			cells: [
				{ kind: 'thumbnail', mediaId: 'vid', url: null, play: true },
				{ kind: 'thumbnail', mediaId: null, url: 'https://img.example/t.jpg', play: true },
				{ kind: 'text', text: 'Big news', headline: true }
			]
		});
	});

	it.each([
		[['c', 'd', 'b'], ['hero', 'c', 'd', 'b']],
		[['b', 'c', 'd'], ['hero', 'b', 'c', 'd']],
		[['d', 'c', 'b'], ['hero', 'd', 'c', 'b']]
	])('the listed order %j goes around the hero', (order, want) => {
		const blocks = [{ id: 'hero' }, { id: 'b' }, { id: 'c' }, { id: 'd' }];
		expect(applyListedOrder(blocks, order).map((block) => block.id)).toEqual(want);
	});
});
