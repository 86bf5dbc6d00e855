import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';

const pushed = vi.hoisted(() => [] as Array<{ name: string; payload?: Record<string, unknown> }>);
const payouts = vi.hoisted(() => ({ enabled: false }));
vi.mock('$lib/content/action-engine', () => ({ pushAction: (record: { name: string }) => pushed.push(record) }));
vi.mock('$lib/desktop/auth-session.svelte', () => ({ authSession: { account: { id: 'acc' } } }));
vi.mock('$lib/api/stack-lists', () => ({ listAllStackSummaries: async () => [] }));
vi.mock('$lib/publish/publish-client', () => ({ paymentAccountStatus: async () => ({ chargesEnabled: payouts.enabled }) }));

import { recordStores, storeReset } from '$lib/api/record-stores.svelte';
import type { StackRecord } from '$lib/api/records';
import { subviewManager } from '$lib/frame/subview-manager.svelte';
import { topBarRegistry } from '$lib/frame/top-bar-registry.svelte';
import { expectIsolatedName, spoofedName } from '$lib/ui/testing/shown-names';
import VisualEditorTopBar from './VisualEditorTopBar.svelte';

afterEach(() => {
	pushed.length = 0;
	payouts.enabled = false;
	subviewManager.dismiss();
	storeReset();
	topBarRegistry.reset();
	topBarRegistry.scaleViewEnabled = false;
});

function open(stack: StackRecord, props: Record<string, unknown> = {}) {
	recordStores.stack[stack.id] = stack;
	const onpublish = vi.fn();
	render(VisualEditorTopBar, { props: { stackId: stack.id, onpublish, ontoggleSidePanel: vi.fn(), ...props } });
	return { onpublish };
}

describe('editor top bar', () => {
	it('changes visibility as one action, offering paid only when payouts are on', async () => {
		payouts.enabled = true;
		open({ id: 'p1', uid: 'acc', type: 'page', visibility: 'public', contentDraft: { blocks: [] } });
		await fireEvent.click(screen.getByRole('button', { name: /^Visibility/ }));
		await waitFor(() => expect(screen.getByRole('menuitemradio', { name: /^Paid Members/ })).not.toBeDisabled());
		await fireEvent.click(screen.getByRole('menuitemradio', { name: /^Private/ }));
		expect(pushed).toEqual([{ name: 'stack.set-visibility', uid: '', payload: { stackId: 'p1', visibility: 'private', previousVisibility: 'public' } }]);
	});

	it('keeps paid visibility off when payouts cannot be read or are off', async () => {
		open({ id: 'p1', uid: 'acc', type: 'page', visibility: 'public' });
		await Promise.resolve();
		await fireEvent.click(screen.getByRole('button', { name: /^Visibility/ }));
		expect(screen.getByRole('menuitemradio', { name: /^Paid Members/ })).toBeDisabled();
	});

	it('offers a page with edits "Publish", and the view toggles only with the scale view', async () => {
		recordStores.action.a1 = { id: 'a1', name: 'x', objectType: 'stack', objectId: 'p1' };
		const { onpublish } = open({ id: 'p1', uid: 'acc', type: 'page', title: 'About' });
		expect(screen.queryByRole('button', { name: 'Mobile Preview' })).toBeNull();
		await fireEvent.click(screen.getByRole('button', { name: 'Publish' }));
		expect(onpublish).toHaveBeenCalled();
		expect(screen.getByText('(Draft)')).toBeInTheDocument();

		topBarRegistry.scaleViewEnabled = true;
		await fireEvent.click(await screen.findByRole('button', { name: 'Mobile Preview' }));
		expect(topBarRegistry.mobileView).toBe(true);
	});

	it('keeps Publish enabled for the click of a press whose leaving a field started a save; a save from before the press keeps it disabled', async () => {
		recordStores.action.a1 = { id: 'a1', name: 'x', objectType: 'stack', objectId: 'p1' };
		const { onpublish } = open({ id: 'p1', uid: 'acc', type: 'page', title: 'About' });
		const publish = screen.getByRole('button', { name: 'Publish' });
		await fireEvent.pointerDown(publish, { button: 0 });
		topBarRegistry.isSaving = true;
		await waitFor(() => expect(publish).toHaveTextContent('Saving...'));
		expect(publish).toBeEnabled();
		await fireEvent.click(publish);
		expect(onpublish).toHaveBeenCalledTimes(1);
		expect(publish).toBeDisabled();
		await fireEvent.pointerDown(publish, { button: 0 });
		expect(publish).toBeDisabled();
	});

	it.each([
		['a story while the publish layer is missing', { id: 's1', uid: 'acc', type: 'story' }, { publishAvailable: false }],
		['another account\'s page', { id: 'p2', uid: 'other', type: 'page' }, {}]
	])('shows no publish button for %s', (_name, stack, props) => {
		recordStores.action.a1 = { id: 'a1', name: 'x', objectType: 'stack', objectId: stack.id };
		open(stack, props);
		expect(screen.queryByRole('button', { name: /^Publish/ })).toBeNull();
	});

	it('shows a layer\'s title and a Close button instead of the crumbs while a layer is open', async () => {
		topBarRegistry.breadcrumb = [{ label: 'Ada’s space', href: '/ada' }];
		open({ id: 's1', uid: 'acc', type: 'story' });
		expect(screen.getByRole('link', { name: 'Ada’s space' })).toBeInTheDocument();
		const onClose = vi.fn();
		subviewManager.open({ kind: 'publish', title: 'Publish', onClose });
		await screen.findByRole('heading', { name: 'Publish' });
		expect(screen.queryByRole('link', { name: 'Ada’s space' })).toBeNull();
		await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
		expect(onClose).toHaveBeenCalled();
	});

	it('shows a layer titled by a slot or a file without a bidirectional override, isolated', async () => {
		open({ id: 's1', uid: 'acc', type: 'story' });
		subviewManager.open({ kind: 'gallery', title: spoofedName });
		expectIsolatedName(await screen.findByRole('heading', { name: 'Invoice fdp.exe' }));
	});
});
