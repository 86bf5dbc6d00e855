import { afterEach, describe, expect, it, vi } from 'vitest';

const engine = vi.hoisted(() => ({
	pushed: [] as Array<{ name: string; payload?: Record<string, unknown> }>,
	accept: true
}));
vi.mock('$lib/content/action-engine', async (importOriginal) => ({
	...(await importOriginal<typeof import('$lib/content/action-engine')>()),
	pushAction: async (record: { name: string; payload?: Record<string, unknown> }) => {
		engine.pushed.push(record);
		return engine.accept ? { id: 'a1' } : null;
	}
}));
import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { storeReset, storeStack } from '$lib/api/record-stores.svelte';
import { toasts } from '$lib/toasts';
import ButtonActionSettings from './ButtonActionSettings.svelte';
import HeaderSlot from './HeaderSlot.svelte';
import TextSectionSettings from './TextSectionSettings.svelte';

function pageWithBlock(properties: Record<string, string>) {
	storeStack({
		id: 'page-1',
		type: 'page',
		contentDraft: { blocks: [{ id: 'b1', type: 'page-cta-section', properties, slots: [] }] }
	});
}

const messages = () => toasts.toasts.map((toast) => `${toast.type}: ${toast.message}`);

afterEach(() => {
	engine.pushed.length = 0;
	engine.accept = true;
	storeReset();
	toasts.reset();
});

describe('button settings', () => {
	async function open(properties: Record<string, string> = {}) {
		pageWithBlock(properties);
		const onclose = vi.fn();
		render(ButtonActionSettings, { payload: { blockId: 'b1' }, onclose });
		return { onclose, user: userEvent.setup() };
	}

	it('refuses an empty display text, changes nothing and stays open', async () => {
		const { onclose, user } = await open();
		await user.clear(screen.getByLabelText('Display Text'));
		await user.click(screen.getByRole('button', { name: 'Save' }));
		expect(messages()).toEqual(['error: Display text is required']);
		expect(engine.pushed).toEqual([]);
		expect(onclose).not.toHaveBeenCalled();
	});

	it('joins every problem into one message', async () => {
		const { user } = await open();
		await user.clear(screen.getByLabelText('Display Text'));
		await user.type(screen.getByLabelText('Display Text'), 'x'.repeat(51));
		await user.type(screen.getByLabelText('Link'), 'javascript:alert(1)');
		await user.click(screen.getByRole('button', { name: 'Save' }));
		expect(messages()).toEqual(['error: Display text must be 50 characters or less, Please enter a valid URL']);
		expect(engine.pushed).toEqual([]);
	});

	it('saves the default text without a link, confirms and closes', async () => {
		const { onclose, user } = await open();
		expect(screen.getByLabelText('Display Text')).toHaveValue('Register Here');
		await user.click(screen.getByRole('button', { name: 'Save' }));
		expect(engine.pushed).toEqual([{ name: 'block.set-cta', uid: '', payload: { stackId: '', blockId: 'b1', buttonText: 'Register Here' } }]);
		expect(messages()).toEqual(['success: Button settings updated successfully']);
		expect(onclose).toHaveBeenCalledOnce();
	});

	it('says so and stays open when the action is refused', async () => {
		engine.accept = false;
		const { onclose, user } = await open({ buttonText: 'Join', buttonLink: '/join' });
		await user.click(screen.getByRole('button', { name: 'Save' }));
		expect(engine.pushed[0].payload).toMatchObject({ buttonText: 'Join', buttonLink: '/join' });
		expect(messages()).toEqual(['error: Failed to update button settings']);
		expect(onclose).not.toHaveBeenCalled();
	});
});

describe('text section settings', () => {
	it.each([
		['an unchanged box saves nothing', 'true', false, []],
		['switching collapsing on saves it with the old value', 'false', true, [{ text: 'true', previousText: 'false' }]]
	])('%s', async (_name, stored, toggle, expected) => {
		pageWithBlock({ collapsible: stored });
		const onclose = vi.fn();
		render(TextSectionSettings, { payload: { blockId: 'b1' }, onclose });
		if (toggle) await fireEvent.click(screen.getByLabelText('Collapse long text behind a Read more button'));
		await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
		expect(engine.pushed.map((action) => ({ text: action.payload?.text, previousText: action.payload?.previousText }))).toEqual(expected);
		expect(onclose).toHaveBeenCalledOnce();
	});
});

describe('header slot paragraph', () => {
	const slot = { id: 's1', type: 'headline', text: '<h2>Hello</h2>', properties: { paragraphEnabled: '1', paragraph: 'Old words' } };

	it('saves on blur only when the trimmed text changed', async () => {
		render(HeaderSlot, { slot });
		const user = userEvent.setup();
		const paragraph = screen.getByLabelText('Headline paragraph');
		await user.type(paragraph, '  ');
		await fireEvent.blur(paragraph);
		expect(engine.pushed).toEqual([]);
		await user.clear(paragraph);
		await user.type(paragraph, ' New words ');
		await fireEvent.blur(paragraph);
		expect(engine.pushed).toEqual([
			{ name: 'slot.set-property', uid: '', payload: { stackId: '', slotId: 's1', property: 'paragraph', value: 'New words', previousValue: 'Old words' } }
		]);
	});

	it('shows no paragraph unless it is switched on', () => {
		render(HeaderSlot, { slot: { ...slot, properties: {} } });
		expect(screen.queryByLabelText('Headline paragraph')).toBeNull();
	});
});
