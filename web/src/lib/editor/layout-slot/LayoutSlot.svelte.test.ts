import { afterEach, describe, expect, it, vi } from 'vitest';

const pushed = vi.hoisted(() => [] as Array<{ name: string; payload?: Record<string, unknown> }>);
vi.mock('$lib/content/action-engine', async (importOriginal) => ({
	...(await importOriginal<typeof import('$lib/content/action-engine')>()),
	pushAction: (record: { name: string }) => pushed.push(record)
}));
import { fireEvent, render, screen } from '@testing-library/svelte';
import { recordStores, storeReset } from '$lib/api/record-stores.svelte';
import type { SlotRecord } from '$lib/api/records';
import { editorSelection } from '../editor-selection.svelte';
import { focusSlotTextEditor } from '../selection-bars/slot-text-editors.svelte';
import LayoutSlot from './LayoutSlot.svelte';

afterEach(() => {
	pushed.length = 0;
	storeReset();
	editorSelection.clearSelection();
});

function put(slot: Partial<SlotRecord> & { id: string; type: string }): void {
	recordStores.slot[slot.id] = { sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text: '', caption: '', properties: {}, slots: [], ...slot } as SlotRecord;
}

const mount = (slotId: string, props: Record<string, unknown> = {}) => render(LayoutSlot, { props: { slotId, blockId: 'b1', ...props } });

describe('LayoutSlot', () => {
	it('names a slot missing from the store', () => {
		mount('gone');
		expect(screen.getByText(/Slot Data Missing/)).toBeTruthy();
		expect(screen.getByRole('button', { name: 'gone' })).toBeTruthy();
	});

	it('selects on a click on the slot, but a click on one of its buttons only does what the button does', async () => {
		put({ id: 's1', type: 'empty' });
		mount('s1', { allowText: true, allowHeadline: true });
		const slot = screen.getByRole('group', { name: 'Slot empty s1' });
		expect(slot.getAttribute('data-slot-id')).toBe('s1');

		await fireEvent.click(screen.getByRole('button', { name: 'Text' }));
		expect(editorSelection.slotId).toBeNull();
		// The slot becomes empty text: the invitation is the field's placeholder, never its text.
		expect(pushed).toEqual([{ name: 'slot.setText', uid: '', payload: { stackId: '', slotId: 's1', text: '', previousText: '' } }]);
		await fireEvent.click(screen.getByRole('button', { name: 'Add Headline' }));
		expect(pushed[1]).toMatchObject({ name: 'slot.convert-to-headline', payload: { slotId: 's1' } });
		// Lists are offered only where a container allows them.
		expect(screen.queryByRole('group', { name: 'List templates' })).toBeNull();

		await fireEvent.click(slot.querySelector('.empty-slot')!);
		expect(editorSelection.slotId).toBe('s1');
		expect(slot.getAttribute('aria-current')).toBe('true');
	});

	it('an empty text slot invites with a placeholder and, just made, takes the focus', async () => {
		put({ id: 's2', type: 'text', text: '' });
		focusSlotTextEditor('s2');
		mount('s2', { allowText: true });
		const paragraph = await vi.waitFor(() => {
			const found = document.querySelector('[data-slot-id="s2"] .ProseMirror p');
			if (!found) throw new Error('no editor yet');
			return found;
		});
		expect(paragraph.getAttribute('data-placeholder')).toBe('Your short story here...');
		expect(paragraph.textContent).toBe('');
		await vi.waitFor(() => expect(document.activeElement?.closest('[data-slot-id="s2"]')).toBeTruthy());
	});

	it.each([
		{ shows: 'the slot is selected', select: () => editorSelection.selectSlot('s3', 'b1', 'st1'), assessed: true },
		{ shows: 'its block is selected', select: () => editorSelection.selectBlock('b1'), assessed: true },
		{ shows: 'another slot of its block is selected', select: () => editorSelection.selectSlot('s4', 'b1', 'st1'), assessed: false },
		{ shows: 'another block is selected', select: () => editorSelection.selectBlock('b2'), assessed: false },
		{ shows: 'nothing is selected', select: () => editorSelection.clearSelection(), assessed: false }
	])('a text slot rates its length only while $shows → $assessed', async ({ select, assessed }) => {
		put({ id: 's3', type: 'text', text: '<p class="text">A short line.</p>' });
		mount('s3');
		select();
		await vi.waitFor(() => expect(document.querySelector('[data-slot-id="s3"] .ProseMirror')).toBeTruthy());
		expect(screen.queryByRole('group', { name: 'Text length' }) !== null).toBe(assessed);
	});

	it('offers the insert buttons only where allowed', () => {
		put({ id: 's1', type: 'empty' });
		mount('s1', { allowList: true });
		expect(screen.queryByRole('button', { name: 'Text' })).toBeNull();
		expect(screen.queryByRole('button', { name: 'Add Headline' })).toBeNull();
		expect(screen.getByRole('button', { name: 'Select File' })).toBeTruthy();
		expect(screen.getAllByRole('button', { name: /^(Table|Link List|Logo List|Events)$/ })).toHaveLength(4);
	});

	it('a selected filled slot shows its caption field, and removing it empties it', async () => {
		put({ id: 's1', type: 'media', primaryMediaId: 'm1', mediaIds: ['m1'] });
		recordStores.media.m1 = { id: 'm1', type: 'image', formats: { webp: { widths: [640], urls: { '640': '/640.webp' } } }, meta: { width: 640, height: 480 } };
		mount('s1');
		expect(screen.queryByRole('textbox', { name: 'Caption' })).toBeNull();
		editorSelection.selectSlot('s1', 'b1', 'st1');
		expect(await screen.findByRole('textbox', { name: 'Caption' })).toBeTruthy();
		expect(document.querySelector('img')?.getAttribute('srcset')).toBe('/640.webp 640w');
		await fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
		expect(pushed).toEqual([{ name: 'slot.empty', uid: '', payload: { stackId: 'st1', slotId: 's1' } }]);
	});

	it('shows an article card from its properties, its lead-in as text only', () => {
		put({
			id: 's1',
			type: 'article',
			caption: 'Harbour notes',
			properties: { headline: '<h1>Harbour <strong>notes</strong><img src="x" onerror="alert(1)"></h1>', leadIn: '<p>Hello <img src="y" onerror="alert(2)">there</p>', wordCount: '820', readingTime: '4' }
		});
		mount('s1');
		expect(screen.getByText('notes').tagName).toBe('STRONG');
		expect(screen.getByText('Hello there')).toBeTruthy();
		expect(screen.getByText('820 words')).toBeTruthy();
		expect(screen.getByText('4 min read')).toBeTruthy();
		expect(document.querySelector('img')).toBeNull();
	});
});
