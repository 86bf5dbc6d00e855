import { describe, expect, it } from 'vitest';
import { fillPublicationTimes, groupInWork, lacksPublicationTimes } from './in-work-groups';

const spaces = [{ id: 'a' }, { id: 'b' }];

describe('groupInWork', () => {
	it('orders spaces by recent activity and puts unassigned drafts last', () => {
		const groups = groupInWork(
			[
				{ id: 's1', stackId: 'a', updatedAt: 10 },
				{ id: 'loose', stackId: 'gone', updatedAt: 99 },
				{ id: 's2', stackId: 'b', updatedAt: '1970-01-01T00:00:00.020Z' },
				{ id: 's3', stackId: 'a', updatedAt: 5 }
			],
			spaces
		);
		expect(groups.map((group) => [group.space?.id ?? null, group.stories.map((story) => story.id)])).toEqual([
			['b', ['s2']],
			['a', ['s1', 's3']],
			[null, ['loose']]
		]);
	});

	it('gives one group when every story is in the same space', () => {
		expect(groupInWork([{ stackId: 'a' }, { stackId: 'a' }], spaces)).toHaveLength(1);
	});
});

describe('publication times of summaries', () => {
	it('fills only the missing times, from the records of the same ids', () => {
		const stories = [
			{ id: 'a', publicationState: 'scheduled' },
			{ id: 'b', publicationState: 'scheduled', publishedAt: 5 },
			{ id: 'c', publicationState: 'draft' }
		];
		expect(lacksPublicationTimes(stories)).toBe(true);
		const filled = fillPublicationTimes(stories, [{ id: 'a', publishedAt: 7 }, { id: 'b', publishedAt: 9 }, { id: 'z', publishedAt: 1 }]);
		expect(filled).toEqual([
			{ id: 'a', publicationState: 'scheduled', publishedAt: 7 },
			{ id: 'b', publicationState: 'scheduled', publishedAt: 5 },
			{ id: 'c', publicationState: 'draft' }
		]);
		expect(lacksPublicationTimes(filled)).toBe(false);
	});
});
