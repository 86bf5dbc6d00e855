import { describe, expect, it } from 'vitest';
import { defaultPostcardNote, frontPhotoChoices, isPortrait } from './moment-defaults';

const stack = (blocks: unknown[]) => ({ contentDraft: { blocks } });

describe('a postcard from a moment', () => {
	it('starts the note from the first slot of the first block, paragraphs on their own lines', () => {
		const note = defaultPostcardNote(stack([{ slots: [{ text: '<p> Low <b>tide</b> &amp; salt</p><p>See you<br>soon</p>' }, { text: 'ignored' }] }]));
		expect(note).toBe('Low tide & salt\nSee you\nsoon');
	});

	it('cuts the note to 450 characters and copes with a moment without text', () => {
		expect(defaultPostcardNote(stack([{ slots: [{ text: `<p>${'é'.repeat(500)}</p>` }] }]))).toHaveLength(450);
		expect(defaultPostcardNote(stack([]))).toBe('');
		expect(defaultPostcardNote({ contentDraft: null })).toBe('');
	});

	it('offers the images of the second block’s first slot, nested slots included, in order', () => {
		const media = {
			m1: { id: 'm1', type: 'image' },
			m2: { id: 'm2', type: 'video' },
			m3: { id: 'm3', type: 'image' },
			m4: { id: 'm4', type: 'image' }
		};
		const blocks = [{ slots: [{ text: 'hi' }] }, { slots: [{ mediaIds: ['m1', 'm2', 'gone'], slots: [{ mediaIds: ['m3', 'm1'] }] }, { mediaIds: ['m4'] }] }];
		expect(frontPhotoChoices(stack(blocks), media).map((record) => record.id)).toEqual(['m1', 'm3']);
		expect(frontPhotoChoices(stack(blocks.slice(0, 1)), media)).toEqual([]);
	});

	it.each([
		[{ id: 'a', width: 2000, height: 3000 }, true],
		[{ id: 'b', width: 3000, height: 2000 }, false],
		[{ id: 'c', width: 2000, height: 2000 }, false],
		[{ id: 'd' }, false]
	])('%j is portrait: %s', (media, portrait) => {
		expect(isPortrait(media)).toBe(portrait);
	});
});
