// Page slots rendered with the real record stores and editor context: a link list and an
// event list show their items' photos, a table formats values in the account's language,
// rich text shows its indent label and its embed offer, and an empty kinetic gallery is a
// page slot (selectable, one uploader) that takes only pictures.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const session = vi.hoisted(() => ({ account: { id: 'ada', language: 'de-DE' } as Record<string, unknown> | null }));
vi.mock('$lib/desktop/auth-session.svelte', () => ({ authSession: session }));
const uploads = vi.hoisted(() => ({ calls: [] as Array<{ files: File[] }> }));
const pushed = vi.hoisted(() => [] as Array<{ name: string; payload?: Record<string, unknown> }>);
vi.mock('$lib/content/action-engine', async (importOriginal) => ({
	...(await importOriginal<typeof import('$lib/content/action-engine')>()),
	pushAction: (record: { name: string }) => pushed.push(record)
}));
vi.mock('../editor-client', async (importOriginal) => ({
	...(await importOriginal<typeof import('../editor-client')>()),
	lookupEmbed: async () => ({ thumbnailUrl: null, title: 'Harbour at dawn', text: null })
}));
vi.mock('../layout-slot/slot-upload', async (importOriginal) => ({
	...(await importOriginal<typeof import('../layout-slot/slot-upload')>()),
	uploadIntoSlot: async (input: { files: File[] }) => (uploads.calls.push(input), { success: true, handle: null })
}));

import { fireEvent, render, screen } from '@testing-library/svelte';
import { recordStores, storeReset, storeStack } from '$lib/api/record-stores.svelte';
import { setImageSources } from '$lib/links/links';
import { editorSelection } from '../editor-selection.svelte';
import PageSlotHarness from './testing/PageSlotHarness.svelte';

// The photos of the fixtures come from the media service the page may load images from.
setImageSources(['https://media.test']);

beforeEach(() => {
	vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
});

afterEach(() => {
	vi.unstubAllGlobals();
	storeReset();
	editorSelection.clearSelection();
	uploads.calls.length = 0;
	pushed.length = 0;
});

const photo = (id: string) => ({ id, type: 'image', isReady: true, filename: `${id}.jpg`, formats: { webp: { widths: [640], urls: { '640': `https://media.test/${id}-640.webp` } } } });
const item = (id: string, fields: Record<string, unknown>) => ({ id, type: 'media', level: 1, sorting: 0, mediaIds: [], properties: {}, slots: [], ...fields });

function pageWithSlot(slot: { id: string } & Record<string, unknown>, blockType = 'grid') {
	const composition = { gridColumnStart: 1, gridColumnEnd: 13, slots: [] };
	storeStack({ id: 'page', type: 'page', uid: 'ada', contentDraft: { blocks: [{ id: 'b', type: blockType, presetName: 'custom', properties: {}, slots: [slot], composition, compositionM: composition }] } });
}

describe('page slots', () => {
	it.each([
		['link-list', { listKind: 'link-list' }],
		['event-list', { listKind: 'event-list', listTitle: 'Events' }]
	])('a %s shows the photo of an item that has one', (_kind, properties) => {
		recordStores.media.m1 = photo('m1');
		pageWithSlot({
			id: 'list',
			type: 'list',
			level: 0,
			properties,
			slots: [item('with-photo', { caption: 'Harbour walk', primaryMediaId: 'm1', mediaIds: ['m1'], properties: { link: '/walk', date: '2030-05-01' } }), item('no-photo', { caption: 'Pier talk', properties: { date: '2030-06-01' } })]
		});
		const { container } = render(PageSlotHarness, { props: { slotId: 'list', blockId: 'b' } });
		const images = [...container.querySelectorAll('img')].map((image) => image.getAttribute('src'));
		expect(images).toEqual(['https://media.test/m1-640.webp']);
	});

	it("formats a table's numbers and dates in the account's language", () => {
		pageWithSlot({
			id: 'table',
			type: 'list',
			level: 0,
			properties: { listKind: 'table', listColumns: JSON.stringify([{ id: 'amount', label: 'Amount', type: 'number' }, { id: 'day', label: 'Day', type: 'date' }]) },
			slots: [item('row-one', { type: 'text', caption: 'Boats', properties: { amount: '1234.5', day: '2030-05-01' } })]
		});
		render(PageSlotHarness, { props: { slotId: 'table', blockId: 'b' } });
		expect(screen.getByRole('cell', { name: '1.234,5' })).toBeTruthy();
		expect(screen.getByRole('cell', { name: /^1\. Mai 2030$/ })).toBeTruthy();
	});

	it.each([
		['lead-in', 'page-lead-in-section', 1500],
		['cta', 'page-cta-section', 500]
	] as const)('the %s section writes in a text slot editor without a menu, up to its own limit', async (section, blockType, limit) => {
		const text = { id: 'words', type: 'text', level: 0, properties: {}, slots: [], mediaIds: [], text: `<p>${'a'.repeat(limit - 10)}</p>` };
		const slots = section === 'cta' ? [{ id: 'picture', type: 'empty', level: 0, properties: {}, slots: [], mediaIds: [] }, text] : [text];
		const composition = { gridColumnStart: 1, gridColumnEnd: 13, slots: [] };
		storeStack({ id: 'page', type: 'page', uid: 'ada', contentDraft: { blocks: [{ id: 'b', type: blockType, presetName: blockType, properties: {}, slots, composition, compositionM: composition }] } });
		const { container } = render(PageSlotHarness, { props: { blockId: 'b', section } });
		await vi.waitFor(() => expect(container.querySelector('[data-slot-id="words"] .text-slot-content')).toBeTruthy());
		expect(screen.getByText(`${limit - 10} / ${limit} characters`)).toBeTruthy();
		expect(screen.queryByRole('toolbar', { name: 'Text formatting' })).toBeNull();
	});

	const textSlot = (properties: Record<string, unknown>, text = '<p>Our harbour tours</p>') => ({ id: 'words', type: 'text', level: 0, properties, slots: [], mediaIds: [], text });

	it.each([
		{ shows: 'a left-aligned indented slot', properties: { indent: '1', indentLabel: 'Tours' }, span: 12, label: 'Tours' },
		{ shows: 'an indented slot without an alignment (left)', properties: { indent: '1' }, span: 6, label: '' },
		{ shows: 'a centred indented slot', properties: { indent: '1', alignment: 'center' }, span: 12, label: null },
		{ shows: 'a slot that is not indented', properties: { indent: '0', alignment: 'left' }, span: 12, label: null },
		{ shows: 'an indented slot too narrow to indent', properties: { indent: '1' }, span: 3, label: null }
	])('rich text of $shows has the indent label $label', async ({ properties, span, label }) => {
		pageWithSlot(textSlot(properties));
		render(PageSlotHarness, { props: { slotId: 'words', blockId: 'b', span } });
		await vi.waitFor(() => expect(document.querySelector('[data-slot-id="words"] .ProseMirror')).toBeTruthy());
		const field = screen.queryByRole('textbox', { name: 'Indent label' }) as HTMLInputElement | null;
		expect(field?.value ?? null).toBe(label);
	});

	it("saves a changed indent label on blur, and rich text that is one provider link converts into an embed", async () => {
		const url = 'https://www.youtube.com/watch?v=dQw4w9WgXcQ';
		pageWithSlot(textSlot({ indent: '1', indentLabel: 'Tours' }, `<p>${url}</p>`));
		render(PageSlotHarness, { props: { slotId: 'words', blockId: 'b' } });
		const field = screen.getByRole('textbox', { name: 'Indent label' });
		await fireEvent.input(field, { target: { value: ' Boats ' } });
		await fireEvent.blur(field);
		expect(pushed).toEqual([
			{ name: 'slot.set-property', uid: 'ada', payload: { stackId: 'page', slotId: 'words', property: 'indentLabel', value: 'Boats', previousValue: 'Tours' } }
		]);

		await fireEvent.click(await screen.findByRole('button', { name: 'Convert to YouTube Player' }));
		await vi.waitFor(() => expect(pushed).toHaveLength(2));
		expect(pushed[1]).toEqual({
			name: 'slot.convert-to-embed',
			uid: 'ada',
			payload: { stackId: 'page', slotId: 'words', url, lookup: { thumbnailUrl: null, title: 'Harbour at dawn', text: null } }
		});
	});

	it('an empty kinetic gallery is a selectable page slot that uploads pictures only, as one gallery', async () => {
		pageWithSlot({ id: 'gallery', name: 'gallery', type: 'gallery', level: 0, properties: {}, slots: [] }, 'page-kinetic-gallery-section');
		render(PageSlotHarness, { props: { blockId: 'b', section: 'kinetic' } });
		await fireEvent.click(document.querySelector('.empty-page-slot')!);
		expect(editorSelection.slotId).toBe('gallery');
		const input = document.querySelector('input[type="file"]') as HTMLInputElement;
		const picture = new File(['p'], 'pier.jpg', { type: 'image/jpeg' });
		const movie = new File(['v'], 'clip.mp4', { type: 'video/mp4' });
		Object.defineProperty(input, 'files', { value: [picture, movie] });
		await fireEvent.change(input);
		await vi.waitFor(() => expect(uploads.calls).toHaveLength(1));
		expect(uploads.calls[0].files.map((file) => file.name)).toEqual(['pier.jpg']);
		expect(uploads.calls[0]).toMatchObject({ allowMultipleDrop: true, forceGallery: true, deferredAttachment: { maxItems: 30, itemNoun: 'image' } });
	});
});
