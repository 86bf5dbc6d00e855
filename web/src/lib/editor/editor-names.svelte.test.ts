// The names the editors show from other people's records (a space's title above its
// stories, an article's title, the reviewers a proofread story can go to) read as the
// service sent them, never reordered by a bidirectional override; a name shown beside
// other text is isolated from it, a title in its own heading field is the field's text.

import { render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('./stack-editor-loader', async (importOriginal) => ({
	...(await importOriginal<typeof import('./stack-editor-loader')>()),
	loadStackEditor: async () => () => {}
}));
vi.mock('./space/space-loader', () => ({ loadSpaceStories: async () => [] }));

import { recordStores } from '$lib/api/record-stores.svelte';
import type { StackRecord } from '$lib/api/records';
import '$lib/ui/testing/web-animations';
import { expectIsolatedName, expectNoOverrides, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import ArticleFields from './article/ArticleFields.svelte';
import ReviewerSelect from './proofread/ReviewerSelect.svelte';
import SpaceEditor from './space/SpaceEditor.svelte';

const none = () => {};

/** Fails unless the first level-1 heading field under `container` holds just the shown name. */
async function expectTitleField(container: HTMLElement): Promise<void> {
	await waitFor(() => expect(container.querySelector('.ProseMirror h1')).not.toBeNull());
	expect(container.querySelector('.ProseMirror h1')?.textContent).toBe(shownSpoofedName);
	expectNoOverrides(container);
}

afterEach(() => {
	delete recordStores.stack.space;
});

describe('names in the editors', () => {
	it.each([
		[
			'the space’s title in its heading field',
			async () => {
				recordStores.stack.space = { id: 'space', type: 'space', title: 'Old', contentDraft: { title: spoofedName }, properties: {} } as unknown as StackRecord;
				await expectTitleField(render(SpaceEditor, { stackId: 'space' }).container);
			}
		],
		[
			'the article’s title in its heading field',
			async () => {
				await expectTitleField(render(ArticleFields, { kind: 'story', headline: `<h1>${spoofedName}</h1>`, leadIn: '', body: '', onchange: none }).container);
			}
		],
		[
			'a reviewer the newsletter preview can go to',
			async () => {
				render(ReviewerSelect, { reviewers: [{ id: 'r1', email: 'ben@example.test', name: spoofedName }], onclose: none, onsend: none });
				await screen.findByText(shownSpoofedName);
				expectIsolatedName(document.body);
			}
		],
		[
			'a reviewer’s e-mail address',
			async () => {
				render(ReviewerSelect, { reviewers: [{ id: 'r1', email: spoofedName, name: 'Ben' }], onclose: none, onsend: none });
				await screen.findByText(shownSpoofedName);
				expectIsolatedName(document.body);
			}
		]
	])('%s', async (_name, show) => {
		await show();
	});
});
