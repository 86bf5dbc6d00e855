// A product made from photos that are still being processed: Create waits for them and
// then sends every photo; a photo that failed (or whose upload is unknown) is named as
// left out and can be taken off the list.
import { render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { HttpError, ValidationException } from '$lib/api/errors';
import Button from '$lib/ui/Button.svelte';
import FormCheckbox from '$lib/ui/FormCheckbox.svelte';
import FormItem from '$lib/ui/FormItem.svelte';
import FormTextBox from '$lib/ui/FormTextBox.svelte';
import LayerContent from '$lib/ui/LayerContent.svelte';
import LayerHeader from '$lib/ui/LayerHeader.svelte';
import SlugOutput from '$lib/ui/SlugOutput.svelte';
import { expectIsolatedName, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import CreateProductDialog from './CreateProductDialog.svelte';
import { shopHostContextKey } from './shop-host';

const created = vi.hoisted(() => [] as Array<{ mediaIds: string[] }>);
vi.mock('./product-client', () => ({
	productClient: {
		create: async (product: { mediaIds: string[] }) => (created.push(product), { id: 'p1', ...product }),
		suggestSlug: async () => 'harbour-print'
	}
}));

type Draft = { name: string; uploadDraft: { mediaId: string | null; status: string } };

function host() {
	const drafts: Record<string, Draft | undefined> = $state({
		u1: { name: 'pier.jpg', uploadDraft: { mediaId: 'm1', status: 'complete' } },
		u2: { name: 'nets.jpg', uploadDraft: { mediaId: null, status: 'uploading' } }
	});
	const media: Record<string, Record<string, unknown>> = $state({ m1: { id: 'm1', isReady: true, formats: {} } });
	const adapter = {
		ui: { LayerHeader, LayerContent, FormItem, FormCheckbox, FormTextBox, SlugOutput, Button },
		errors: { HttpError, ValidationException },
		toasts: { push: vi.fn(), error: vi.fn() },
		data: {
			auth: { account: { currency: 'eur', url: 'https://example.com/ada' } },
			media,
			product: {} as Record<string, unknown>,
			upload: {} as Record<string, unknown>,
			fileUpload: { uploadDrafts: { get: (id: string) => drafts[id] } }
		}
	};
	return { adapter, drafts, media };
}

async function fillAndCreate(adapter: unknown) {
	const user = userEvent.setup();
	const oncreated = vi.fn();
	render(CreateProductDialog, { props: { uploadIds: ['u1', 'u2'], oncreated, onclose: vi.fn() }, context: new Map([[shopHostContextKey, adapter]]) });
	await user.type(screen.getByPlaceholderText('Enter product name...'), 'Harbour print');
	await user.type(screen.getByPlaceholderText('0.00'), '12.50');
	await waitFor(() => expect(screen.getByRole('button', { name: 'Create Product' })).toBeEnabled());
	await user.click(screen.getByRole('button', { name: 'Create Product' }));
	return oncreated;
}

describe('CreateProductDialog with photos still processing', () => {
	it('waits for them and then creates the product with every photo', async () => {
		created.length = 0;
		const { adapter, drafts, media } = host();
		const oncreated = await fillAndCreate(adapter);
		expect(screen.getByRole('button', { name: 'Waiting for photos…' })).toBeDisabled();
		expect(screen.getByText('Waiting for 1 photo to finish processing…')).toBeInTheDocument();
		expect(created).toEqual([]);

		media.m2 = { id: 'm2', isReady: true, formats: {} };
		drafts.u2!.uploadDraft = { mediaId: 'm2', status: 'complete' };
		await waitFor(() => expect(oncreated).toHaveBeenCalled());
		expect(created.map((product) => product.mediaIds)).toEqual([['m1', 'm2']]);
	});

	it('keeps a photo whose fast-pass draft the upload list dropped meanwhile', async () => {
		created.length = 0;
		const { adapter, drafts, media } = host();
		const oncreated = await fillAndCreate(adapter);
		expect(screen.getByRole('button', { name: 'Waiting for photos…' })).toBeDisabled();

		drafts.u2!.uploadDraft = { mediaId: 'm2', status: 'processing' };
		await waitFor(() => expect(screen.getByText('Waiting for 1 photo to finish processing…')).toBeInTheDocument());
		delete drafts.u2;
		media.m2 = { id: 'm2', isReady: true, formats: {} };
		await waitFor(() => expect(oncreated).toHaveBeenCalled());
		expect(created.map((product) => product.mediaIds)).toEqual([['m1', 'm2']]);
		expect(screen.queryByRole('alert')).toBeNull();
	});

	it.each([
		{ photo: 'whose upload failed', fail: (drafts: Record<string, Draft | undefined>) => (drafts.u2!.uploadDraft = { mediaId: null, status: 'error' }), name: 'nets.jpg' },
		{ photo: 'whose upload has neither a draft nor a record', fail: (drafts: Record<string, Draft | undefined>) => delete drafts.u2, name: 'Photo 2' },
		{
			photo: 'whose name carries a bidirectional override',
			fail: (drafts: Record<string, Draft | undefined>) => (drafts.u2 = { name: spoofedName, uploadDraft: { mediaId: null, status: 'error' } }),
			name: shownSpoofedName
		}
	])('names a photo $photo, creates the product without it, and lets it be removed', async ({ fail, name }) => {
		created.length = 0;
		const { adapter, drafts } = host();
		fail(drafts);
		const oncreated = await fillAndCreate(adapter);
		expect(screen.getByRole('alert')).toHaveTextContent(`This photo could not be processed and is left out: ${name}`);
		expectIsolatedName(screen.getByRole('list'), name);
		await waitFor(() => expect(oncreated).toHaveBeenCalled());
		expect(created.map((product) => product.mediaIds)).toEqual([['m1']]);

		await userEvent.click(screen.getByRole('button', { name: `Remove ${name}` }));
		expect(screen.queryByRole('alert')).toBeNull();
	});
});
