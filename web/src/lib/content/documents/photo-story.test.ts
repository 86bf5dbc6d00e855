import { describe, expect, it } from 'vitest';
import type { ContentDraft } from '../content-types';
import { parsePhotoStory, readPhotoStory, writePhotoStory, type PhotoStory } from './photo-story';

/** A composition using every preset with its companion, the hero with lead-in and facts, text and an article. */
function composition(): PhotoStory {
	return {
		title: 'Salt & rope',
		facts: ['Bergen', 'May 2026'],
		items: [
			{ type: 'photo', id: 'item-hero', mediaId: 'med-1', caption: 'Harbour', layout: 'hero', leadIn: 'We left early.\nThe fog stayed.' },
			{ type: 'photo', id: 'item-full', mediaId: 'med-2', caption: '', spacing: 'l' },
			...(['wide', 'wide-left', 'wide-right'] as const).map((layout, index) => ({ type: 'photo' as const, id: `item-${layout}`, mediaId: `med-w${index}`, caption: layout, layout })),
			{ type: 'photo', id: 'item-sided', mediaId: 'med-3', caption: 'a', layout: 'sided', companion: { mediaId: 'med-4', caption: 'b' } },
			{ type: 'photo', id: 'item-offset', mediaId: 'med-5', caption: 'c', layout: 'sided-with-offset', spacing: 's', companion: { mediaId: 'med-6', caption: 'd' } },
			{ type: 'photo', id: 'item-left', mediaId: 'med-7', caption: '', layout: 'block-with-text-left', companion: { text: 'Left <words>\n\nSecond' } },
			{ type: 'photo', id: 'item-right', mediaId: 'med-8', caption: '', layout: 'block-with-text-right', companion: { text: 'Right words' } },
			{ type: 'text', id: 'item-text', text: 'One\ntwo\n\nthree' },
			{ type: 'article', id: 'item-article', title: 'The crossing', summary: 'Short', text: 'Long body text' }
		]
	};
}

const emptyDraft = (): ContentDraft => ({ title: '', blocks: [], mediaIds: [] });

describe('the photo story', () => {
	it('reads back what it wrote, and writing that again gives the same blocks', () => {
		let next = 0;
		const written = writePhotoStory(emptyDraft(), composition(), { newId: () => `slot-${next++}` });
		expect(written.mediaIds).toEqual(['med-1', 'med-2', 'med-w0', 'med-w1', 'med-w2', 'med-3', 'med-4', 'med-5', 'med-6', 'med-7', 'med-8']);
		expect(written.blocks[0]).toMatchObject({ type: 'hero', presetName: 'hero', properties: { leadIn: 'We left early.<br>The fog stayed.' } });
		expect(written.blocks[0].composition.padding).toBeUndefined();
		expect(written.blocks[7].slots.map((slot) => slot.type)).toEqual(['text', 'media']);
		expect(written.facts).toEqual(['Bergen', 'May 2026']);
		const read = readPhotoStory(written);
		expect(read).toEqual(composition());
		expect(writePhotoStory(written, read).blocks).toEqual(written.blocks);
	});

	it('stores captions as encoded plain text and titles encoded, and reads both back', () => {
		const story = composition();
		(story.items[1] as { caption: string }).caption = 'Fish & <b>chips</b> < 5';
		story.title = 'Salt <b>&</b> rope';
		const written = writePhotoStory(emptyDraft(), story);
		expect(written.blocks[1].slots[0].caption).toBe('Fish &#38; chips &#60; 5');
		expect(written.title).toBe('Salt &#60;b&#62;&#38;&#60;/b&#62; rope');
		const read = readPhotoStory(written);
		expect((read.items[1] as { caption: string }).caption).toBe('Fish & chips < 5');
		expect(read.title).toBe('Salt <b>&</b> rope');
		expect(writePhotoStory(written, read).blocks).toEqual(written.blocks);
	});

	it('keeps slot ids where the same media or text sat before', () => {
		const written = writePhotoStory(emptyDraft(), composition());
		const changed = composition();
		changed.items[5] = { ...changed.items[5], companion: { mediaId: 'med-4', caption: 'b' } } as PhotoStory['items'][number];
		(changed.items[9] as { text: string }).text = 'Changed';
		const rewritten = writePhotoStory(written, changed);
		expect(rewritten.blocks.map((block) => block.slots.map((slot) => slot.id))).toEqual(written.blocks.map((block) => block.slots.map((slot) => slot.id)));
	});

	const refusals: { what: string; edit: (story: PhotoStory) => void; message: string | RegExp }[] = [
		{ what: 'a hero in second place', edit: (s) => s.items.reverse(), message: 'Start the story with one hero image.' },
		{ what: 'facts without a hero', edit: (s) => s.items.shift(), message: 'Start the story with one hero image.' },
		{ what: 'a repeated item id', edit: (s) => (s.items[1].id = 'item-hero'), message: 'Item IDs must be unique.' },
		{ what: 'a photo used twice', edit: (s) => ((s.items[1] as { mediaId: string }).mediaId = 'med-1'), message: 'Each photo must appear once.' },
		{ what: 'a text companion on a sided photo', edit: (s) => ((s.items[5] as { companion: unknown }).companion = { text: 'x' }), message: 'Choose a companion matching the photo layout.' },
		{ what: 'a companion on a single photo', edit: (s) => ((s.items[1] as { companion: unknown }).companion = { mediaId: 'med-x', caption: '' }), message: 'Choose a companion matching the photo layout.' },
		{ what: 'a lead-in away from the hero', edit: (s) => ((s.items[1] as { leadIn?: string }).leadIn = 'x'), message: 'Lead-in belongs to the hero.' },
		{ what: 'an article without text', edit: (s) => ((s.items[10] as { text: string }).text = '  '), message: 'Give each article a title and some text.' },
		{ what: '31 photos', edit: (s) => s.items.push(...Array.from({ length: 20 }, (_, i) => ({ type: 'photo' as const, id: `extra-${i}`, mediaId: `med-x${i}`, caption: '' }))), message: 'Choose 1–30 photos.' },
		{ what: 'too much text', edit: (s) => s.items.push(...Array.from({ length: 6 }, (_, i) => ({ type: 'text' as const, id: `long-${i}`, text: 'x'.repeat(10000) }))), message: 'Story text is too long.' },
		{ what: 'a third fact', edit: (s) => (s as { facts: string[] }).facts.push('x'), message: /Invalid photo story/ }
	];

	it.each(refusals)('refuses $what', ({ edit, message }) => {
		const story = composition();
		edit(story);
		expect(() => parsePhotoStory(story)).toThrow(message);
	});

	it('accepts exactly 30 photos', () => {
		const story = composition();
		story.items.push(...Array.from({ length: 19 }, (_, i) => ({ type: 'photo' as const, id: `extra-${i}`, mediaId: `med-x${i}`, caption: '' })));
		expect(parsePhotoStory(story).items).toHaveLength(30);
	});

	it.each([
		['a block with three slots', (d: ContentDraft) => d.blocks[1].slots.push(structuredClone(d.blocks[1].slots[0]), structuredClone(d.blocks[1].slots[0])), 'This story has advanced edits. Open it in the VL editor.'],
		['a heading in a text', (d: ContentDraft) => (d.blocks[9].slots[0].text = '<h2>Big</h2>'), 'This story has advanced text edits. Open it in the VL editor.'],
		['a second hero', (d: ContentDraft) => (d.blocks[1] = { ...structuredClone(d.blocks[0]), id: 'item-hero-2' }), 'This story has advanced content or layout edits. Open it in the VL editor.'],
		['a changed composition', (d: ContentDraft) => (d.blocks[2].composition.offset = 1), 'This story has advanced layout edits. Open it in the VL editor.']
	])('refuses to read a draft with %s', (_what, edit, message) => {
		const draft = writePhotoStory(emptyDraft(), composition());
		edit(draft);
		expect(() => readPhotoStory(draft)).toThrow(message);
	});
});
