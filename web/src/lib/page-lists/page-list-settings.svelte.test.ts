import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { StackRecord } from '$lib/api/records';
import PageListSettings from './PageListSettings.svelte';
import type { PushedAction } from './page-list-editor';

function seedList(list: Record<string, unknown>): void {
	recordStores.stack[''] = { id: '', contentDraft: { blocks: [{ id: 'block-1', slots: [{ id: 'list-1', type: 'list', ...list }] }] } } as unknown as StackRecord;
}

function event(id: string, caption: string, properties: Record<string, unknown>) {
	return { id, caption, type: 'empty', primaryMediaId: null, properties: { link: '', linkType: 'external', ...properties }, slots: [] };
}

afterEach(() => {
	delete recordStores.stack[''];
});

describe('PageListSettings', () => {
	it('offers the first event of an empty programme and keeps its title', async () => {
		seedList({ properties: { listKind: 'event-list', listTitle: 'Events' }, slots: [] });
		const pushed: PushedAction[] = [];
		const user = userEvent.setup();
		render(PageListSettings, { payload: { slotId: 'list-1' }, push: (action) => pushed.push(action) });
		expect(screen.getByRole('heading', { name: 'Events' })).toBeInTheDocument();
		expect(screen.getByText('This list has no events.')).toBeInTheDocument();
		expect(screen.getByLabelText('Import Events CSV')).toHaveAttribute('accept', '.csv,text/csv');
		const title = screen.getByRole('textbox', { name: 'Title on the page' });
		await user.click(title);
		await user.tab();
		expect(pushed).toEqual([]);
		await user.clear(title);
		await user.type(title, 'Shows{Enter}');
		await user.click(screen.getByRole('button', { name: 'Add first event' }));
		expect(pushed.map((action) => [action.name, action.payload.listTitle ?? action.payload.itemId])).toEqual([
			['page-list.set-structure', 'Shows'],
			['page-list.add-item', expect.stringMatching(/^[\w-]{21}$/)]
		]);
	});

	it('lists events with their date and place and edits them in event order', async () => {
		seedList({
			properties: { listKind: 'event-list' },
			slots: [event('item-event-1', 'Opening', { date: '2026-05-01', location: 'Oslo' }), event('item-event-2', 'Talk', {})]
		});
		const user = userEvent.setup();
		render(PageListSettings, { payload: { slotId: 'list-1' }, push: () => undefined });
		expect(screen.getByText('1. May 2026 / Oslo')).toBeInTheDocument();
		expect(screen.getByText('No date yet')).toBeInTheDocument();
		await user.click(screen.getByRole('button', { name: /Opening/ }));
		const editor = screen.getByRole('region', { name: 'Edit event' });
		const labels = [...editor.querySelectorAll('label > span')].map((label) => label.textContent);
		expect(labels).toEqual(['Name', 'Subheadline', 'Date', 'Date text', 'Location', 'Full location', 'Link']);
		expect(screen.getByText('Replaces the date readers see. The date above still sets the order.')).toBeInTheDocument();
	});

	it('says so when the payload names no list', () => {
		seedList({ properties: { listKind: 'table' }, slots: [] });
		render(PageListSettings, { payload: { slotId: 'other' }, push: () => undefined });
		expect(screen.getByText('This list could not be found.')).toBeInTheDocument();
	});
});
