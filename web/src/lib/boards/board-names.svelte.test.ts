// Every name a board shows (boards, headlines, files, spaces, EXIF values) reads as the
// service sent it, never reordered by a bidirectional override, each in an element of
// its own that isolates it.

import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it } from 'vitest';
import { toasts } from '$lib/toasts';
import SplitButton from '$lib/ui/SplitButton.svelte';
import { expectIsolatedName, expectNameInSentence, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import type { BoardNodeState } from './board-canvas-types';
import { emptyBoardContent } from './board-document';
import type { BoardPageClient } from './board-page-client';
import { storyMenuLabel } from './board-page-rules';
import type { BoardRecord } from './board-repository';
import BoardPicker from './BoardPicker.svelte';
import BoardSidePanel from './BoardSidePanel.svelte';
import BoardTile from './BoardTile.svelte';
import CreateFromBoardDialog from './CreateFromBoardDialog.svelte';
import HeadlineNodeEditor from './HeadlineNodeEditor.svelte';
import ImageInfoLayer from './ImageInfoLayer.svelte';
import MediaAssetItem from './MediaAssetItem.svelte';
import MediaHoverPreview from './MediaHoverPreview.svelte';
import UnsortedPanel from './UnsortedPanel.svelte';

const nodeState: BoardNodeState = {
	selected: false,
	editRequested: false,
	editSource: null,
	spaceRequested: false,
	dimmed: false,
	clearEditRequest() {},
	clearSpaceRequest() {}
};
const spoofedBoard: BoardRecord = { id: 'b1', uid: 'u1', name: spoofedName, type: 'planning', version: 1, archivedAt: 1, content: emptyBoardContent() };
const client = {
	boards: async () => [spoofedBoard],
	references: async () => [spoofedBoard]
} as unknown as BoardPageClient;
const space = { id: 's1', record: { id: 's1', title: spoofedName }, layout: 'journal', refusal: null };
const none = () => {};

describe('names on boards', () => {
	it.each([
		['a board in the picker', async () => render(BoardPicker, { boards: [spoofedBoard] })],
		['a board tile', async () => render(BoardTile, { name: spoofedName, itemCount: 2, nodeState })],
		['a headline node', async () => render(HeadlineNodeEditor, { id: 'h1', text: spoofedName, nodeState })],
		[
			'the Unsorted entries of a headline, a photo and a board',
			async () =>
				render(UnsortedPanel, {
					open: true,
					entries: [
						{ kind: 'headline', id: 'h1', text: spoofedName },
						{ kind: 'media', id: 'm1' },
						{ kind: 'board', id: 'n1', boardId: 'b1' }
					],
					media: { m1: { id: 'm1', filename: spoofedName } },
					boardOf: () => spoofedBoard
				})
		],
		['a photo’s info and its EXIF values', async () => render(ImageInfoLayer, { media: { id: 'm1', filename: spoofedName, meta: { exifData: { Artist: spoofedName } } }, onclose: none })],
		[
			'a photo’s name in the Alt preview',
			async () => {
				const shown = render(MediaHoverPreview, { media: { id: 'm1', filename: spoofedName, previewUrl: 'https://cdn.test/m1.jpg' }, position: { x: 10, y: 10 } });
				await fireEvent.keyDown(window, { key: 'Alt' });
				return shown;
			}
		],
		['an article’s headline on its tile', async () => render(MediaAssetItem, { media: { id: 'a1', type: 'article', content: { headline: `<b>${spoofedName}</b>` } } })],
		[
			'the spaces to create a story in',
			async () => render(CreateFromBoardDialog, { dialog: { spaces: [space], formatFor: null, creatingId: null }, creating: false, onchoose: none, onformat: none, onback: none, onclose: none })
		],
		[
			'the space whose format is chosen',
			async () => render(CreateFromBoardDialog, { dialog: { spaces: [space], formatFor: space, creatingId: null }, creating: false, onchoose: none, onformat: none, onback: none, onclose: none })
		],
		[
			'a board in the Trash',
			async () => {
				const shown = render(BoardSidePanel, { request: { kind: 'trash' }, currentBoardId: 'b0', onclose: none, onopenboard: none, client });
				await screen.findByText(shownSpoofedName);
				return shown;
			}
		],
		[
			'the stories made from the board, in its Stories menu',
			async () => {
				const stories = ['published', 'scheduled'].map((publicationState) => ({ name: publicationState, label: storyMenuLabel({ title: spoofedName, publicationState }) }));
				const shown = render(SplitButton, { actions: stories, children: createRawSnippet(() => ({ render: () => '<span>Stories</span>' })) });
				await fireEvent.click(screen.getByRole('button', { name: 'Open menu' }));
				await screen.findByRole('menuitem', { name: shownSpoofedName });
				return shown;
			}
		],
		[
			'a photo’s name over the boards that hold it',
			async () => {
				const shown = render(BoardSidePanel, { request: { kind: 'references', of: 'mediaId', id: 'm1', title: spoofedName }, currentBoardId: 'b0', onclose: none, onopenboard: none, client });
				await screen.findByRole('button', { name: shownSpoofedName });
				return shown;
			}
		]
	])('%s', async (_name, show) => {
		const { container } = await show();
		expectIsolatedName(container);
	});

	it('names a restored board in its toast, isolated and without the override', async () => {
		render(BoardSidePanel, { request: { kind: 'trash' }, currentBoardId: 'b0', onclose: none, onopenboard: none, client: { ...client, setArchived: async () => spoofedBoard } });
		await fireEvent.click(await screen.findByRole('button', { name: 'Restore' }));
		await expect.poll(() => toasts.toasts.at(-1)?.message).toMatch(/^Restored/);
		expectNameInSentence(toasts.toasts.at(-1)?.message);
	});
});
