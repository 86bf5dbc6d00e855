import { describe, expect, it, vi } from 'vitest';
import type { Composition } from '$lib/content/content-types';
import {
	dropIntoEmptyTile,
	lineBounds,
	movedLine,
	movedStoryOf,
	orderMovedBy,
	resizedComposition,
	slotCells,
	spaceBlockMediaIds,
	spaceTextOf,
	spaceViewStoryOf,
	storyStateText,
	tileComposition
} from './space-editor';
import { setImageSources } from '$lib/links/links';

// The hosts the fixtures' pictures come from count as media hosts.
setImageSources(['https://cdn.test']);

const threeSlots: Composition = {
	gridColumnStart: 2,
	gridColumnEnd: 11,
	slots: [
		{ gridColumnStart: 2, gridColumnEnd: 5 },
		{ gridColumnStart: 5, gridColumnEnd: 8 },
		{ gridColumnStart: 8, gridColumnEnd: 11 }
	]
};

describe('space texts', () => {
	it.each([
		['a subheadline at its limit', 'x'.repeat(40), 'subheadline', 'x'.repeat(40)],
		['a subheadline one over', 'x'.repeat(41), 'subheadline', ''],
		['an intro at its limit', 'y'.repeat(350), 'intro', 'y'.repeat(350)],
		['a value that is not text', 12, 'intro', '']
	] as const)('%s', (_, value, property, shown) => {
		expect(spaceTextOf(value, property)).toBe(shown);
	});
});

describe('tile composition', () => {
	it('defaults to columns 3 to 9 and keeps no slot entries without slots', () => {
		expect(tileComposition(null, false)).toMatchObject({ gridColumnStart: 3, gridColumnEnd: 9, slots: [] });
		const block = { composition: { gridColumnStart: 1, gridColumnEnd: 13, slots: [{ gridColumnStart: 1, gridColumnEnd: 13 }] }, slots: [] };
		expect(tileComposition(block, false)).toMatchObject({ gridColumnStart: 1, gridColumnEnd: 13, slots: [] });
	});

	it('reads the mobile composition in the mobile view and falls back on a reversed range', () => {
		const block = { composition: { gridColumnStart: 1, gridColumnEnd: 7, slots: [] }, compositionM: { gridColumnStart: 9, gridColumnEnd: 4, slots: [] } };
		expect(tileComposition(block, false)).toMatchObject({ gridColumnStart: 1, gridColumnEnd: 7 });
		expect(tileComposition(block, true)).toMatchObject({ gridColumnStart: 3, gridColumnEnd: 9 });
	});

	it('places slot cells relative to the tile and spreads entries that do not fit it', () => {
		expect(slotCells(threeSlots, 3).map((cell) => [cell.start, cell.end, cell.offset])).toEqual([
			[1, 4, 1],
			[4, 7, 1],
			[7, 10, 1]
		]);
		// The slot a new space block gets spans the whole grid, wider than the tile.
		const created: Composition = { gridColumnStart: 3, gridColumnEnd: 9, slots: [{ gridColumnStart: 1, gridColumnEnd: 13 }] };
		expect(slotCells(created, 1).map((cell) => [cell.start, cell.end])).toEqual([[1, 7]]);
	});

	it('spreads the slots over a resized range', () => {
		const resized = resizedComposition(threeSlots, { gridColumnStart: 1, gridColumnEnd: 13 }, 3);
		expect(resized.slots.map((slot) => [slot.gridColumnStart, slot.gridColumnEnd])).toEqual([
			[1, 5],
			[5, 9],
			[9, 13]
		]);
		expect(resizedComposition(threeSlots, { gridColumnStart: 4, gridColumnEnd: 8 }, 0).slots).toEqual([]);
	});
});

describe('line handles', () => {
	it.each([
		['first line: one past the first start, one before the second end', 0, { line: 5, min: 3, max: 7 }],
		['second line', 1, { line: 8, min: 6, max: 10 }],
		['no line after the last slot', 2, null]
	])('%s', (_, index, bounds) => {
		expect(lineBounds(threeSlots, index, 3)).toEqual(bounds);
	});

	it('never reaches the tile edges, even when stored slots stick out of it', () => {
		const wide: Composition = { gridColumnStart: 4, gridColumnEnd: 8, slots: [{ gridColumnStart: 4, gridColumnEnd: 6 }, { gridColumnStart: 6, gridColumnEnd: 8 }] };
		expect(lineBounds(wide, 0, 2)).toEqual({ line: 6, min: 5, max: 7 });
	});

	it('moves the shared line, clamped, and keeps the other slots', () => {
		const moved = movedLine(threeSlots, 0, 1, 3);
		expect(moved.slots.map((slot) => [slot.gridColumnStart, slot.gridColumnEnd])).toEqual([
			[2, 3],
			[3, 8],
			[8, 11]
		]);
		expect(movedLine(threeSlots, 1, 99, 3).slots[1].gridColumnEnd).toBe(10);
	});
});

describe('story order', () => {
	it('moves a story by one and leaves the ends alone', () => {
		expect(orderMovedBy(['a', 'b', 'c'], 'b', -1)).toEqual(['b', 'a', 'c']);
		expect(orderMovedBy(['a', 'b', 'c'], 'a', -1)).toEqual(['a', 'b', 'c']);
		expect(orderMovedBy(['a', 'b', 'c'], 'c', 1)).toEqual(['a', 'b', 'c']);
	});

	it.each([
		['a story dragged to the front', ['a', 'b', 'c', 'd'], ['d', 'a', 'b', 'c'], 'd'],
		['a story dragged to the end', ['a', 'b', 'c', 'd'], ['b', 'c', 'd', 'a'], 'a'],
		['a neighbour swap names the first', ['a', 'b', 'c'], ['b', 'a', 'c'], 'b'],
		['no change', ['a', 'b'], ['a', 'b'], null]
	])('finds the moved story: %s', (_, before, after, moved) => {
		expect(movedStoryOf(before, after)).toBe(moved);
	});

	it('writes the publication state', () => {
		const now = Date.UTC(2026, 0, 5, 10, 0);
		expect(storyStateText({ publishedAt: null }, now)).toBe('Draft');
		expect(storyStateText({ publishedAt: now - 1 }, now)).toMatch(/^Published · \d\d\. Jan \d\d:\d\d$/);
		expect(storyStateText({ publishedAt: new Date(now + 86_400_000).toISOString() }, now)).toMatch(/^Scheduled · 0[56]\. Jan/);
	});

	it('collects every media id of the space blocks once', () => {
		const stories = [
			{ spaceBlock: { slots: [{ primaryMediaId: 'm1', mediaIds: ['m1', 'm2'] }, { slots: [{ primaryMediaId: 'm3' }] }] } },
			{ spaceBlock: null },
			{ spaceBlock: { slots: [{ primaryMediaId: 'm2' }] } }
		];
		expect(spaceBlockMediaIds(stories)).toEqual(['m1', 'm2', 'm3']);
	});
});

describe('a photo dropped on a tile without slots', () => {
	const file = new File(['x'], 'a.jpg', { type: 'image/jpeg' });

	it('creates the slot before uploading into it', async () => {
		const calls: string[] = [];
		const slotId = await dropIntoEmptyTile('story-1', [file], {
			newId: () => 'slot-new',
			createSlot: async (story, slot) => (calls.push(`create ${story} ${slot}`), true),
			upload: async (story, slot, given) => calls.push(`upload ${story} ${slot} ${given.name}`)
		});
		expect(slotId).toBe('slot-new');
		expect(calls).toEqual(['create story-1 slot-new', 'upload story-1 slot-new a.jpg']);
	});

	it('uploads nothing when the slot could not be created', async () => {
		const upload = vi.fn();
		expect(await dropIntoEmptyTile('story-1', [file], { newId: () => 's', createSlot: async () => false, upload })).toBeNull();
		expect(upload).not.toHaveBeenCalled();
	});
});

describe('the space view entry of a story', () => {
	const now = Date.UTC(2026, 0, 5, 10, 0);
	const media = (id: string) => (id === 'm1' ? { url: 'https://cdn.test/m1.jpg', width: 1600, height: 900 } : null);
	const base = { id: 's1', path: '/ada/s1', visibility: 'unlisted', contentDraft: { title: ' Low tide ', facts: ['March', 4, 'Lisbon'] } };

	it.each([
		['no space block: no tile columns, the pattern picture', { ...base, spaceBlock: null }, { gridColumn: null, thumbnailUrl: null, thumbnailSize: null }],
		[
			'a tile with a photo: its columns and the photo with its size',
			{ ...base, spaceBlock: { slots: [{ primaryMediaId: 'm1' }], composition: { gridColumnStart: 2, gridColumnEnd: 8, slots: [] } } },
			{ gridColumn: '2 / 8', thumbnailUrl: 'https://cdn.test/m1.jpg', thumbnailSize: { width: 1600, height: 900 } }
		],
		[
			"the story's own thumbnail wins over the tile's photo",
			{ ...base, thumbnailUrl: 'https://cdn.test/own.jpg', spaceBlock: { slots: [{ primaryMediaId: 'm1' }] } },
			{ gridColumn: '3 / 9', thumbnailUrl: 'https://cdn.test/own.jpg', thumbnailSize: null }
		],
		['a story scheduled for later carries its time', { ...base, publishedAt: new Date(now + 3_600_000).toISOString() }, { scheduledAt: now + 3_600_000 }],
		['a bidirectional override is no part of the title', { ...base, contentDraft: { ...base.contentDraft, title: 'Low \u202Eedit ' } }, { title: 'Low edit' }]
	])('%s', (_, story, expected) => {
		expect(spaceViewStoryOf(story, { mobile: false, now, media })).toMatchObject({
			id: 's1',
			title: 'Low tide',
			href: '/ada/s1',
			facts: ['March', 'Lisbon'],
			isPublished: false,
			visibility: 'unlisted',
			...expected
		});
	});
});
