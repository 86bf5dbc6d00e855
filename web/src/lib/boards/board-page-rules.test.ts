import { describe, expect, it } from 'vitest';
import type { BoardContent } from './board-document';
import {
	createButtonState,
	feedRefusal,
	pastedImageName,
	pickerCandidates,
	printZineMediaIds,
	titleToCommit,
	transferPlan,
	trashLabel,
	trashToastText,
	uploadPercent
} from './board-page-rules';

const base = { creating: false, uploadsInProgress: 0, hasSelection: false, selectedMediaCount: 0, boardMediaCount: 0 };

describe('createButtonState', () => {
	it.each([
		['a creation is running', { creating: true, hasSelection: true, selectedMediaCount: 2 }, { label: 'Creating…', enabled: false, reason: null }],
		['uploads in progress', { uploadsInProgress: 1, boardMediaCount: 3 }, { label: 'Create', enabled: false, reason: 'Finishing uploads…' }],
		['a selection without media', { hasSelection: true }, { label: 'Create From Selection', enabled: false, reason: 'Select at least one photo to create a story.' }],
		['a selection with media', { hasSelection: true, selectedMediaCount: 3 }, { label: 'Create From Selection (3)', enabled: true, reason: null }],
		['no selection, media on the board', { boardMediaCount: 4 }, { label: 'Create', enabled: true, reason: null }],
		['no selection, no media', {}, { label: 'Create', enabled: false, reason: 'Add photos to this board to create a story.' }]
	])('%s', (_name, inputs, expected) => {
		expect(createButtonState({ ...base, ...inputs })).toEqual(expected);
	});
});

describe('trash toast', () => {
	it.each([
		['one named board, isolated and without an override', ['\u202ETrip'], '"\u2068Trip\u2069"'],
		['several boards', ['Trip', null], '2 boards'],
		['one unnamed board', ['  '], 'the board']
	])('%s', (_name, names, expected) => {
		expect(trashLabel(names)).toBe(expected);
	});

	it('counts five days down', () => {
		expect(trashToastText('the board', 0)).toBe('Moved the board to Trash. Deleted in 5 days.');
	});
});

const doc: BoardContent = {
	version: 1,
	items: {
		g: { kind: 'group', id: 'g', x: 0, y: 0, children: [{ id: 'g1', dx: 10, dy: 10 }, { id: 'g2', dx: 20, dy: 20 }] },
		m: { kind: 'media', id: 'm', x: 170, y: 0 },
		h: { kind: 'headline', id: 'h', x: 0, y: 240, text: 'Day one' },
		bt: { kind: 'board', id: 'bt', x: 340, y: 0, boardId: 'target' },
		bo: { kind: 'board', id: 'bo', x: 510, y: 0, boardId: 'other' },
		late: { kind: 'media', id: 'late', x: 0, y: 120 }
	},
	unsorted: [{ kind: 'note', id: 'n', text: 'later' }]
};

describe('transferPlan', () => {
	it('expands groups, keeps texts and board ids, and leaves a node of the target behind', () => {
		expect(transferPlan(doc, ['g', 'h', 'bt', 'bo', 'n', 'missing'], 'target')).toEqual({
			entries: [
				{ id: 'g', kind: 'media' },
				{ id: 'g1', kind: 'media' },
				{ id: 'g2', kind: 'media' },
				{ id: 'h', kind: 'headline', text: 'Day one' },
				{ id: 'bo', kind: 'board', boardId: 'other' },
				{ id: 'n', kind: 'note', text: 'later' }
			],
			detachIds: ['g', 'h', 'bo', 'n']
		});
	});
});

describe('printZineMediaIds', () => {
	const ready = { type: 'image', isReady: true, expiresAt: null };
	const media = { g: ready, g1: ready, g2: { ...ready, isReady: false }, m: ready, late: { ...ready, expiresAt: 50 } };

	it('takes ready, unexpired images in row order with groups expanded', () => {
		expect(printZineMediaIds(doc, null, media, 100)).toEqual(['g', 'g1', 'm']);
		expect(printZineMediaIds(doc, null, media, 10)).toEqual(['g', 'g1', 'm', 'late']);
	});

	it('keeps to the selection, in row order, not in selection order', () => {
		expect(printZineMediaIds(doc, ['late', 'm'], media, 10)).toEqual(['m', 'late']);
	});
});

describe('feedRefusal', () => {
	it.each([
		['feed', 5, true, null],
		['feed', 6, true, 'Feed stories take up to 5 photos — the selection has 6.'],
		['feed', 6, false, 'Feed stories take up to 5 photos — this board has 6.'],
		['blog', 60, false, null]
	])('%s with %i photos', (layout, count, fromSelection, expected) => {
		expect(feedRefusal(layout, count, fromSelection)).toBe(expected);
	});
});

describe('pickerCandidates', () => {
	it('drops this board, the moved boards and boards a moved board reaches', () => {
		const boards = [{ id: 'here' }, { id: 'moved' }, { id: 'child-of-moved' }, { id: 'free' }, { id: 'main', type: 'main' }];
		expect(pickerCandidates(boards, 'here', ['moved'], new Set(['child-of-moved'])).map((board) => board.id)).toEqual(['free']);
	});
});

describe('small rules', () => {
	it.each([
		[0, 0, 0],
		[1, 0, 50],
		[0.5, 50, 50],
		[1, 100, 100]
	])('upload %d, processing %d gives %d%%', (upload, processing, expected) => {
		expect(uploadPercent(upload, processing)).toBe(expected);
	});

	it.each([
		['trims and commits a changed name', '  New  ', 'Old', 'New'],
		['ignores an unchanged name', ' Old ', 'Old', null],
		['ignores an empty name', '   ', 'Old', null],
		['cuts to 160 characters', 'x'.repeat(200), 'Old', 'x'.repeat(160)]
	])('title: %s', (_name, draft, current, expected) => {
		expect(titleToCommit(draft, current)).toBe(expected);
	});

	it('names pasted images by their subtype, png when missing', () => {
		expect(pastedImageName('image/jpeg', 2, 7)).toBe('pasted-image-7-2.jpeg');
		expect(pastedImageName('', 0, 7)).toBe('pasted-image-7-0.png');
	});
});
