import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const engine = vi.hoisted(() => ({ pushed: [] as Array<{ name: string; payload?: Record<string, unknown> }> }));
vi.mock('$lib/content/action-engine', () => ({
	pushAction: async (record: { name: string; payload?: Record<string, unknown> }) => {
		engine.pushed.push(record);
		return { id: 'a1' };
	}
}));
import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { recordStores, storeReset, storeStack } from '$lib/api/record-stores.svelte';
import { toasts } from '$lib/toasts';
import KineticGallerySettings from './KineticGallerySettings.svelte';

function child(id: string, caption = '') {
	return { id, name: 'image', type: 'media', level: 1, sorting: 0, primaryMediaId: `m-${id}`, mediaIds: [`m-${id}`], caption, properties: {}, slots: [] };
}

function pageWith({ headline = '', children = ['c1', 'c2', 'c3'], layout = 'scatter', uploading = [] as string[] } = {}) {
	// A nested slot in `uploading` has no photo yet: its upload is on its way.
	const slots = children.map((id) => (uploading.includes(id) ? { ...child(id), type: 'empty', primaryMediaId: null, mediaIds: [] } : child(id)));
	const root = { id: 'k-root', name: 'gallery', type: 'gallery', level: 0, sorting: 0, text: headline, properties: {}, slots };
	storeStack({
		id: 'page-1',
		type: 'page',
		contentDraft: { blocks: [{ id: 'k-block', type: 'page-kinetic-gallery-section', properties: { layout }, slots: [root] }] }
	});
}

function open(options: Parameters<typeof pageWith>[0] = {}) {
	pageWith(options);
	const view = render(KineticGallerySettings, { payload: { blockId: 'k-block', slotId: 'k-root' }, block: { blockId: 'k-block', slotId: 'k-root' } });
	return { view };
}

const pushed = (name: string) => engine.pushed.filter((record) => record.name === name).map((record) => record.payload);
const headlineField = () => screen.getByLabelText('Headline text') as HTMLInputElement;

beforeEach(() => vi.useFakeTimers());

afterEach(() => {
	vi.useRealTimers();
	engine.pushed.length = 0;
	storeReset();
	toasts.reset();
});

describe('kinetic gallery settings: headline and captions', () => {
	it('keeps the first 25 characters of what is typed and saves 350 ms after the last keystroke', async () => {
		open();
		const typed = 'Harbour lights at dusk 🌊 over the bay';
		await fireEvent.input(headlineField(), { target: { value: typed.slice(0, 10) } });
		vi.advanceTimersByTime(300);
		await fireEvent.input(headlineField(), { target: { value: typed } });
		expect(headlineField().value).toBe([...typed].slice(0, 25).join(''));
		vi.advanceTimersByTime(349);
		expect(pushed('kinetic-gallery.set-headline')).toEqual([]);
		vi.advanceTimersByTime(1);
		expect(pushed('kinetic-gallery.set-headline')).toEqual([{ stackId: '', gallerySlotId: 'k-root', text: [...typed].slice(0, 25).join('') }]);
		// Nothing changed since: a blur saves nothing more.
		await fireEvent.blur(headlineField());
		expect(pushed('kinetic-gallery.set-headline')).toHaveLength(1);
	});

	it('shows how far a longer stored headline is over the limit', () => {
		open({ headline: 'A headline stored long ago, far too long' });
		expect(screen.getByText('15 over the limit')).toBeInTheDocument();
		expect(headlineField().value).toBe('A headline stored long ago, far too long');
	});

	it('saves on blur at once, and flushes pending headline and caption saves when the layer goes', async () => {
		const { view } = open({ headline: 'Old' });
		await fireEvent.input(headlineField(), { target: { value: 'New' } });
		await fireEvent.blur(headlineField());
		expect(pushed('kinetic-gallery.set-headline')).toEqual([{ stackId: '', gallerySlotId: 'k-root', text: 'New' }]);

		await fireEvent.input(headlineField(), { target: { value: 'Newer' } });
		await fireEvent.input(screen.getByLabelText('Caption for image 2'), { target: { value: 'Gulls <b>at</b> noon' } });
		view.unmount();
		expect(pushed('kinetic-gallery.set-headline').at(-1)).toEqual({ stackId: '', gallerySlotId: 'k-root', text: 'Newer' });
		expect(pushed('slot.set-caption')).toEqual([{ stackId: '', slotId: 'c2', text: 'Gulls <b>at</b> noon' }]);
		vi.advanceTimersByTime(1000);
		expect(engine.pushed).toHaveLength(3);
	});
});

describe('kinetic gallery settings: layout, order and removal', () => {
	it('pushes a changed layout with the one it replaces', async () => {
		open({ layout: 'scatter' });
		await fireEvent.click(screen.getByRole('radio', { name: /Strip, bottom/ }));
		expect(pushed('block.set-text-property')).toEqual([{ stackId: '', blockId: 'k-block', property: 'layout', text: 'strip-bottom', previousText: 'scatter' }]);
	});

	it('moves with the buttons, and removes a nested image from the gallery', async () => {
		open();
		expect(screen.getByRole('button', { name: 'Move image 1 backward' })).toBeDisabled();
		expect(screen.getByRole('button', { name: 'Move image 3 forward' })).toBeDisabled();
		await fireEvent.click(screen.getByRole('button', { name: 'Move image 2 backward' }));
		await fireEvent.click(screen.getByRole('button', { name: 'Remove image 3' }));
		expect(engine.pushed.map((record) => [record.name, record.payload])).toEqual([
			['slot.gallery-reorder', { stackId: '', slotId: 'k-root', slotIds: ['c2', 'c1', 'c3'] }],
			['slot.gallery-remove', { stackId: '', slotId: 'c3' }]
		]);
	});

	async function dragFirstOnto(targetNumber: number, meanwhile?: () => void) {
		const handle = screen.getByRole('button', { name: 'Drag image 1 to reorder' });
		await fireEvent.dragStart(handle, { dataTransfer: { setData: () => {}, effectAllowed: 'all' } });
		meanwhile?.();
		await tick();
		const target = screen.getByRole('button', { name: `Drag image ${targetNumber} to reorder` }).closest('li')!;
		await fireEvent.dragOver(target);
		await fireEvent.drop(target);
	}

	it('names every nested slot in the order, one still waiting for its photo in its place', async () => {
		open({ children: ['c1', 'up', 'c2', 'c3'], uploading: ['up'] });
		await fireEvent.click(screen.getByRole('button', { name: 'Move image 3 backward' }));
		expect(pushed('slot.gallery-reorder')).toEqual([{ stackId: '', slotId: 'k-root', slotIds: ['c1', 'up', 'c3', 'c2'] }]);
	});

	it('a drag pushes the new order once, and a drag back onto itself pushes nothing', async () => {
		open();
		await dragFirstOnto(3);
		expect(pushed('slot.gallery-reorder')).toEqual([{ stackId: '', slotId: 'k-root', slotIds: ['c2', 'c3', 'c1'] }]);
		engine.pushed.length = 0;
		pageWith();
		await tick();
		await dragFirstOnto(1);
		expect(engine.pushed).toEqual([]);
	});

	it('cancels a drag when the gallery changed meanwhile, with an error', async () => {
		open();
		await dragFirstOnto(3, () => {
			const root = recordStores.slot['k-root'] as { slots: unknown[] };
			root.slots = [...root.slots, child('c4')];
		});
		expect(pushed('slot.gallery-reorder')).toEqual([]);
		expect(toasts.toasts.map((toast) => toast.message)).toEqual(['The gallery changed while reordering. Please try again.']);
	});

	it('says how to start when the gallery is empty', () => {
		open({ children: [] });
		expect(screen.getByText('Add images to start the gallery.')).toBeInTheDocument();
		expect(screen.getByText('Choose images')).toBeInTheDocument();
	});
});
