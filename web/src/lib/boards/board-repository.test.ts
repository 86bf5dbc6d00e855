import { describe, expect, it } from 'vitest';
import { parseBoardContent } from './board-document';
import { readableBoardRecord } from './board-repository';

describe('a board record from the service', () => {
	it('reads wrong types as their empty form, so the board still opens', () => {
		const record = readableBoardRecord({
			id: 'b1',
			uid: 'acc',
			name: 42,
			type: 'planning',
			version: '3',
			archivedAt: null,
			content: { version: 1, items: 'none' },
			thumbnailUrls: 'https://x',
			publishedBoardIds: [7, 'b2'],
			stories: { id: 's1' }
		} as never);
		expect(record).toMatchObject({ name: '', version: 0, thumbnailUrls: [], publishedBoardIds: ['b2'], stories: [] });
		expect(record.content.items).toEqual({});
	});

	it('keeps a well-formed record as it is', () => {
		const record = readableBoardRecord({ id: 'b1', uid: 'acc', name: 'Trip', type: 'planning', version: 2, archivedAt: null, content: parseBoardContent({ version: 1, items: {} }) });
		expect(readableBoardRecord(record)).toBe(record);
	});
});
