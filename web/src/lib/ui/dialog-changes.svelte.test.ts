// Dialogs whose changes only their Save sends, in their real components: a click outside,
// Escape and the close button close one at once while it holds nothing, and ask "Discard
// the changes?" once something was typed; "Keep Editing" leaves it open with the text and
// the caret where they were, "Discard" closes it. The question is the shell's message
// dialog, stubbed at the page's command object.

import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StackRecord } from '$lib/api/records';
import NewsletterIntroDialog from '$lib/publish/NewsletterIntroDialog.svelte';
import PostcardSubView from '$lib/publish/postcards/PostcardSubView.svelte';
import StackSettings from '$lib/stack-settings/StackSettings.svelte';
import { stackSettingsClient } from '$lib/stack-settings/stack-settings-client';
import './testing/web-animations';
import { unsavedTypedText } from './typed-text';

type TestWindow = Window & { __VELMORA__?: unknown };

let answer = false;
const message = vi.fn(async (_text: string, _options: unknown) => answer);

beforeEach(() => {
	answer = false;
	message.mockClear();
	(window as TestWindow).__VELMORA__ = { message };
	vi.spyOn(stackSettingsClient, 'childStacks').mockResolvedValue([]);
	vi.spyOn(stackSettingsClient, 'spaces').mockResolvedValue([]);
});

afterEach(() => {
	delete (window as TestWindow).__VELMORA__;
	vi.restoreAllMocks();
});

type Road = 'a click outside' | 'Escape' | 'the close button' | '"Back to publish"';

interface Dialog {
	name: string;
	/** Shows the dialog; returns its text field, the text it starts with, and what the warnings name once it is typed in. */
	open(onclose: () => void): Promise<{ field: HTMLElement; text: string; named: string }>;
	/** The roads that close it without a word about its changes. */
	roads: Road[];
}

const dialogs: Dialog[] = [
	{
		name: 'story settings',
		async open(onclose) {
			const stack = { id: 's1', type: 'story', title: 'Harbour', contentDraft: { title: 'Harbour' } } as unknown as StackRecord;
			render(StackSettings, { stack, onclose });
			const field = await screen.findByRole('textbox', { name: 'Title' });
			return { field, text: 'Harbour', named: 'Story settings have changes that are not saved' };
		},
		roads: ['a click outside', 'Escape', 'the close button']
	},
	{
		name: 'newsletter intro',
		async open(onclose) {
			render(NewsletterIntroDialog, { props: { intro: 'Hello', onsave: async () => {}, onclose } });
			return { field: screen.getByRole('textbox', { name: 'Newsletter intro' }), text: 'Hello', named: 'The newsletter intro has changes that are not saved' };
		},
		roads: ['Escape']
	},
	{
		name: 'postcard note',
		async open(onclose) {
			const moment = { id: 'moment-1', contentDraft: { blocks: [{ slots: [{ text: '<p>Low tide</p>' }] }] } };
			render(PostcardSubView, {
				props: {
					stack: moment,
					media: {},
					client: { createOrder: vi.fn(), getOrder: vi.fn(), confirmOrder: vi.fn() },
					audienceClient: { listRecipients: async () => ({ data: [], meta: { page: 1, totalPages: 1 } }) },
					appUrl: 'https://www.nimbra.example',
					unitAmountMinor: 350,
					postageAmountMinor: 120,
					currency: 'eur',
					onclose,
					loadFonts: async () => {},
					measureWith: () => (text: string) => [...text].length * 5
				}
			});
			return { field: screen.getByRole('textbox', { name: 'Your message' }), text: 'Low tide', named: 'The postcard note is not sent' };
		},
		roads: ['Escape', 'the close button', '"Back to publish"']
	}
];

const cases = dialogs.flatMap((dialog) => dialog.roads.map((road) => [dialog.name, road, dialog] as const));

async function take(road: Road, user: ReturnType<typeof userEvent.setup>): Promise<void> {
	if (road === 'Escape') await user.keyboard('{Escape}');
	else if (road === 'the close button') await user.click(screen.getByRole('button', { name: 'Close' }));
	else if (road === '"Back to publish"') await user.click(screen.getByRole('button', { name: '← Back to publish' }));
	// The backdrop has no role: it is the window around the dialog.
	else await user.click(document.querySelector<HTMLElement>('.vl-layer-backdrop')!);
}

describe('a dialog holding changes', () => {
	it.each(cases)('%s, closed by %s: at once with nothing typed', async (_name, road, dialog) => {
		const user = userEvent.setup();
		const onclose = vi.fn();
		const { field } = await dialog.open(onclose);
		await user.click(field);
		await take(road, user);
		expect(onclose).toHaveBeenCalledTimes(1);
		expect(message).not.toHaveBeenCalled();
	});

	it.each(cases)('%s, closed by %s: asks once typed, keeps editing or discards', async (_name, road, dialog) => {
		const user = userEvent.setup();
		const onclose = vi.fn();
		const { field, text, named } = await dialog.open(onclose);
		await user.click(field);
		await user.keyboard('{End} at dawn');
		expect(unsavedTypedText()).toEqual([named]);

		await take(road, user);
		expect(message).toHaveBeenCalledTimes(1);
		expect(message.mock.calls[0]).toEqual([`${named}.`, expect.objectContaining({ title: 'Discard the changes?', buttons: { ok: '_Discard', cancel: '_Keep Editing' } })]);
		await vi.waitFor(() => expect(message).toHaveReturned());
		expect(onclose).not.toHaveBeenCalled();
		if (road === 'a click outside' || road === 'Escape') {
			// Typing goes on where it was.
			expect(field).toHaveFocus();
			await user.keyboard('!');
			expect(field).toHaveValue(`${text} at dawn!`);
		}

		answer = true;
		await take(road, user);
		await vi.waitFor(() => expect(onclose).toHaveBeenCalledTimes(1));
		expect(message).toHaveBeenCalledTimes(2);
	});
});
