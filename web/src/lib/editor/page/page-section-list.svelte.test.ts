// The page editor's section list over the real record stores: a drag that ends without a
// drop leaves the sections as they are, and the list keeps following the page afterwards.
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/desktop/auth-session.svelte', () => ({ authSession: { account: null } }));
const pushed = vi.hoisted(() => [] as Array<{ name: string; payload?: Record<string, unknown> }>);
vi.mock('$lib/content/action-engine', async (importOriginal) => ({
	...(await importOriginal<typeof import('$lib/content/action-engine')>()),
	pushAction: (record: { name: string }) => pushed.push(record)
}));

import { createEvent, fireEvent, render, screen, within } from '@testing-library/svelte';
import { recordStores, storeReset, storeStack } from '$lib/api/record-stores.svelte';
import PageSectionList from './PageSectionList.svelte';

afterEach(() => {
	storeReset();
	pushed.length = 0;
});

const section = (id: string, headline: string) => ({ id, type: 'page-text-section', properties: { headline }, slots: [] });

function drag(kind: 'dragStart' | 'dragOver' | 'dragEnd', element: Element, dataTransfer: { setData(): void; getData(): string }) {
	const event = createEvent[kind](element);
	Object.defineProperty(event, 'dataTransfer', { value: dataTransfer });
	return fireEvent(element, event);
}

const listed = () =>
	within(screen.getByRole('list', { name: 'Page sections' }))
		.getAllByRole('listitem')
		.map((item) => item.textContent?.replace(/\s+/g, ' ').trim());

describe('page section list', () => {
	it('after a drag that ends without a drop it shows the page order and follows later changes', async () => {
		storeStack({ id: 'page', type: 'page', uid: 'ada', contentDraft: { blocks: [section('a', 'About'), section('b', 'Boats')] } });
		render(PageSectionList, { stackId: 'page' });
		const transfer = { setData: () => undefined, getData: () => '' };
		const [about, boats] = screen.getAllByRole('listitem');

		await drag('dragStart', about, transfer);
		await drag('dragOver', boats, transfer);
		expect(listed()).toEqual(['Text Section Boats', 'Text Section About']);
		await drag('dragEnd', about, transfer);
		expect(listed()).toEqual(['Text Section About', 'Text Section Boats']);

		const draft = recordStores.stack.page.contentDraft as { blocks: unknown[] };
		draft.blocks = [...draft.blocks, section('c', 'Crew')];
		await vi.waitFor(() => expect(listed()).toEqual(['Text Section About', 'Text Section Boats', 'Text Section Crew']));
		expect(pushed).toEqual([]);
	});
});
