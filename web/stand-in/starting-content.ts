// The draft a new story starts with, per story layout, so that each editor opens on what
// it edits: a moment has its text slot in the first block and its photo slot in the
// second; an article or newsletter has its article slot first; a print zine is a booklet
// of print pages with the photos in its library; an issue is a photo story of the given
// photos, opened by a hero. Also the sections of the demo's home page and the pictures of
// the demo's photos. Built with the interface's own block, preset, photo-story and zine
// writers, so the stand-in stores what a save of the editors would. Pure.

import { newSlot } from '../src/lib/content/blocks';
import type { Block, ContentDraft, Slot } from '../src/lib/content/content-types';
import { writePhotoStory, type PhotoLayout, type PhotoStory } from '../src/lib/content/documents/photo-story';
import { createBlockFromPreset, findPreset, storyBlockPresets, storyPresetOrder } from '../src/lib/content/presets';
import { zineIntoDraft } from '../src/lib/zine/zine-blocks';
import { zineSettingsText, type ZineDocument } from '../src/lib/zine/zine-document';
import { newId } from './routes/collection';
import { picturePng } from './picture-png';
import { fixtureIds } from './state';

/** A moment shows at most this many photos. */
const momentPhotoLimit = 5;

/** An eight-page booklet: a cover with the title, six single-photo pages and a blank back. */
export function startingZine(title: string): ZineDocument {
	const text = (value: string, size: number) => ({ text: value, font: 'Inter', size, lineHeight: 1.35, align: 'left' as const, verticalAlign: 'top' as const });
	return {
		schemaVersion: 1,
		paper: 'a4',
		margin: 10,
		pageNumbers: false,
		merges: {},
		pages: [
			{ id: newId(), layout: 'cover', slots: [], texts: [text(title, 28), text('', 12), text('', 10)] },
			...Array.from({ length: 6 }, () => ({ id: newId(), layout: 'single' as const, slots: [null] })),
			{ id: newId(), layout: 'blank', slots: [] }
		]
	};
}

function wideBlock(slots: Slot[]): Block {
	const block = createBlockFromPreset('grid', storyBlockPresets.find((preset) => preset.name === 'wide')!);
	return { ...block, slots };
}

const mediaSlot = (mediaId: string, fields: Partial<Slot> = {}): Slot => ({ ...newSlot({ type: 'media', ...fields }), primaryMediaId: mediaId, mediaIds: [mediaId] });

/** The moment's photo slot: empty, one photo, or a gallery of several. */
function momentPhotoSlot(mediaIds: string[]): Slot {
	const photos = mediaIds.slice(0, momentPhotoLimit);
	if (photos.length === 0) return newSlot({ type: 'empty' });
	if (photos.length === 1) return mediaSlot(photos[0]);
	return {
		...newSlot({ type: 'gallery' }),
		primaryMediaId: photos[0],
		slots: photos.map((mediaId, sorting) => mediaSlot(mediaId, { level: 1, sorting }))
	};
}

/** An issue's photo story: the first photo as the hero, the others in the presets' cycle. */
function photoStory(title: string, mediaIds: string[]): PhotoStory {
	return {
		title,
		items: mediaIds.map((mediaId, index) => ({
			type: 'photo' as const,
			id: newId(),
			mediaId,
			caption: '',
			layout: (index === 0 ? 'hero' : storyPresetOrder[(index - 1) % storyPresetOrder.length]) as PhotoLayout
		}))
	};
}

/**
 * The draft and properties of a new story of `layout` titled `title`, holding the photos
 * `mediaIds` (in this order) where its editor shows photos.
 */
export function startingStory(layout: string | null, title: string, mediaIds: string[] = []): { contentDraft: ContentDraft; properties: Record<string, unknown> } {
	const empty: ContentDraft = { title, blocks: [], mediaIds: [] };
	switch (layout) {
		case 'moment':
			return {
				contentDraft: { ...empty, blocks: [wideBlock([newSlot({ type: 'text' })]), wideBlock([momentPhotoSlot(mediaIds)])], mediaIds: mediaIds.slice(0, momentPhotoLimit) },
				properties: {}
			};
		case 'article':
		case 'newsletter': {
			const article: Slot = { ...newSlot({ type: 'article' }), caption: title };
			return { contentDraft: { ...empty, blocks: [{ ...wideBlock([article]), type: 'article', presetName: 'custom' }], mediaIds: [], detachedMediaIds: mediaIds }, properties: {} };
		}
		case 'print-zine': {
			const document = startingZine(title);
			// The service lays no photo out: they wait in the zine's library, so every placement is the user's.
			return {
				contentDraft: zineIntoDraft({ ...empty, detachedMediaIds: [...new Set(mediaIds)] }, document),
				properties: { printSettings: zineSettingsText(document) }
			};
		}
		default:
			return { contentDraft: mediaIds.length > 0 ? writePhotoStory(empty, photoStory(title, mediaIds), { newId }) : empty, properties: {} };
	}
}

/** A page section of the named preset, its ids made from `id` so every reset builds the same page. */
function pageSection(id: string, presetName: string, properties: Record<string, string>, texts: string[] = []): Block {
	const preset = findPreset(presetName, 'page')!;
	const block = createBlockFromPreset(preset.type, preset, { blockId: id, slotIds: Array.from({ length: preset.slotCount }, (_, index) => `${id}-s${index + 1}`) });
	block.properties = { ...block.properties, ...properties };
	block.slots.forEach((slot, index) => {
		if (texts[index]) Object.assign(slot, { type: 'text', text: texts[index] });
	});
	return block;
}

/**
 * The draft of a demo account's home page: a headline, a text section, the story index of
 * every space and a call to action, so the page editor opens on sections of each kind it
 * edits without a photo. Block and slot ids start with `id`.
 */
export function startingHomePage(id: string, name: string): ContentDraft {
	const paragraph = (text: string) => `<p class="page-rich-text-paragraph">${text}</p>`;
	return {
		title: 'Home',
		mediaIds: [],
		blocks: [
			pageSection(`${id}-headline`, 'page-headline-section', { headline: `<h1>${name}</h1>` }),
			pageSection(`${id}-about`, 'page-text-section', { headline: '<h2>About</h2>' }, [
				'',
				paragraph('Notes from the lab and the stories that came out of it. Edit this text in the page editor.')
			]),
			pageSection(`${id}-stories`, 'page-story-index-section', { headline: '<h2>Stories</h2>', spaceId: '', featuredOnly: '' }),
			pageSection(`${id}-contact`, 'page-cta-section', { headline: '<h2>Write to me</h2>', buttonText: 'Say hello', buttonLink: '' })
		]
	};
}

/** How wide the demo's own photos are. */
export const startingPictureWidth = 1280;

/**
 * The pictures behind the starting photos that have a file: a user who picks that file
 * again (for a shop product, say) uploads bytes the service already holds, and gets the
 * photo that is already there.
 */
export function startingPictures(): Array<{ mediaId: string; bytes: Uint8Array }> {
	return [{ mediaId: fixtureIds.gracePhoto, bytes: picturePng('Compilers at dawn', startingPictureWidth) }];
}
