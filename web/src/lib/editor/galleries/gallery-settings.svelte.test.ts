import { afterEach, describe, expect, it, vi } from 'vitest';

const engine = vi.hoisted(() => ({ pushed: [] as Array<{ name: string; payload?: Record<string, unknown> }> }));
vi.mock('$lib/content/action-engine', () => ({
	pushAction: async (record: { name: string; payload?: Record<string, unknown> }) => {
		engine.pushed.push(record);
		return { id: 'a1' };
	}
}));
import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { storeReset, storeStack } from '$lib/api/record-stores.svelte';
import GallerySettings from './GallerySettings.svelte';

function photo(id: string) {
	return { id, type: 'media', level: 1, sorting: 0, primaryMediaId: null, mediaIds: [], properties: {}, slots: [] };
}

/** A story with the gallery alone in a grid block, or beside a text slot. */
function storyWith(properties: Record<string, unknown>, { alone = true, photos = 3 } = {}) {
	const gallery = { id: 'g1', type: 'gallery', properties, slots: Array.from({ length: photos }, (_, index) => photo(`g1-${index}`)) };
	const slots = alone ? [gallery] : [gallery, { id: 't1', type: 'text', properties: {}, slots: [] }];
	storeStack({ id: 'story-1', type: 'story', contentDraft: { blocks: [{ id: 'b1', type: 'grid', properties: {}, slots }] } });
}

const radio = (name: string) => screen.getByRole('radio', { name });

afterEach(() => {
	engine.pushed.length = 0;
	storeReset();
});

describe('gallery settings', () => {
	it('pushes a changed choice once and nothing for the current one', async () => {
		storyWith({ automaticSwitch: 'none' });
		render(GallerySettings, { slotId: 'g1' });
		const user = userEvent.setup();
		await user.click(radio('None'));
		await user.click(radio('Click'));
		expect(engine.pushed).toEqual([{ name: 'slot.gallery-set-settings', uid: '', payload: { stackId: '', slotId: 'g1', navigation: 'click' } }]);
	});

	it('offers the loop speed with Loop and saves it as a number', async () => {
		storyWith({ automaticSwitch: 'loop', loopIntervalMs: '800' });
		render(GallerySettings, { slotId: 'g1' });
		expect(screen.getByText('Live preview · 1 / 3')).toBeInTheDocument();
		await userEvent.setup().selectOptions(screen.getByRole('combobox'), '0.4 seconds · Fast');
		expect(engine.pushed.map((record) => record.payload)).toEqual([{ stackId: '', slotId: 'g1', loopIntervalMs: 400 }]);
	});

	it('shows the strip choices only for a strip, and the strip only when the gallery is alone in its block', () => {
		storyWith({ previewLayout: 'strip' });
		const first = render(GallerySettings, { slotId: 'g1' });
		expect(radio('Horizontal strip')).toBeEnabled();
		expect(screen.getByText('Auto-scroll')).toBeInTheDocument();
		expect(screen.queryByText('Automatic Switch')).toBeNull();
		first.unmount();

		storyWith({ previewLayout: 'strip' }, { alone: false });
		render(GallerySettings, { slotId: 'g1' });
		expect(radio('Horizontal strip')).toBeDisabled();
		expect(screen.getByText('The horizontal strip is available when the gallery is the only slot of its block.')).toBeInTheDocument();
		expect(screen.getByText('Automatic Switch')).toBeInTheDocument();
	});

	it('says so when the gallery is gone, and asks for photos for an empty loop preview', () => {
		storyWith({ automaticSwitch: 'loop' }, { photos: 0 });
		const first = render(GallerySettings, { slotId: 'g1' });
		expect(screen.getByText('Add photos to see a live preview.')).toBeInTheDocument();
		first.unmount();
		render(GallerySettings, { slotId: 'missing' });
		expect(screen.getByText('This gallery is no longer available.')).toBeInTheDocument();
		expect(screen.queryByRole('radio')).toBeNull();
	});
});
