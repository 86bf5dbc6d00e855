// The names the settings dialog shows (the story's title, the spaces it can move to, the
// board it was made from) read as the service sent them, never reordered by a
// bidirectional override, each isolated from the text around it.

import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, it, vi } from 'vitest';
import type { StackRecord } from '$lib/api/records';
import { emptyBoardContent } from '$lib/boards/board-document';
import '$lib/ui/testing/web-animations';
import { expectIsolatedName, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import BoardTab from './BoardTab.svelte';
import { BoardSync } from './board-sync.svelte';
import MaintenanceTab from './MaintenanceTab.svelte';
import StackSettings from './StackSettings.svelte';
import { moveTargets, spaceChoiceOf } from './stack-settings';
import { stackSettingsClient } from './stack-settings-client';

const none = () => {};

describe('names in the settings dialog', () => {
	it.each([
		[
			'the story named in the heading',
			async () => {
				vi.spyOn(stackSettingsClient, 'childStacks').mockResolvedValue([]);
				vi.spyOn(stackSettingsClient, 'spaces').mockResolvedValue([]);
				const stack = { id: 's1', type: 'story', title: 'Old title', contentDraft: { title: spoofedName } } as unknown as StackRecord;
				const shown = render(StackSettings, { stack, onclose: none });
				await screen.findByRole('heading', { name: `${shownSpoofedName} Settings` });
				return shown;
			}
		],
		[
			'a space the story can move to',
			async () => {
				const targets = moveTargets('issue', 'home', [spaceChoiceOf({ id: 'notes', title: spoofedName, layout: 'blog' })]);
				const shown = render(MaintenanceTab, { word: 'story', isStory: true, storyLayout: 'issue', targets, contents: [], running: null, busy: false, ondiscard: none, onmove: none, onremove: none });
				await userEvent.setup().click(screen.getByRole('button', { name: 'Move story' }));
				await within(screen.getByRole('combobox')).findByText(shownSpoofedName);
				return shown;
			}
		],
		[
			'the board the story was made from',
			async () => {
				const sync = new BoardSync('b1', 's1', {
					board: async () => ({ id: 'b1', name: spoofedName, thumbnailUrl: null, content: emptyBoardContent() }),
					storyMedia: async () => [],
					blocks: () => [],
					addMediaGroups: async () => {}
				});
				const shown = render(BoardTab, { sync, boardId: 'b1', onnavigate: none });
				await screen.findByText(shownSpoofedName);
				return shown;
			}
		]
	])('%s', async (_name, show) => {
		const { container } = await show();
		expectIsolatedName(container);
	});
});
