// The names the print zine shows (the story's title over its preview, the file names of
// its photos and of a replacement) read as sent, never reordered by a bidirectional
// override, isolated from the text around them where they are shown.

import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import '$lib/ui/testing/web-animations';
import { expectIsolatedName, expectNoOverrides, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import BookPreviewDialog from './BookPreviewDialog.svelte';
import ZineLibrary from './editor/ZineLibrary.svelte';
import ZinePage from './editor/ZinePage.svelte';
import ReplacePhotoDialog from './ReplacePhotoDialog.svelte';
import { ReplacePhotoFlow } from './replace-photo-flow.svelte';
import { zine } from './zine-fixtures.test-support';

const none = () => {};

function comparingFlow() {
	return new ReplacePhotoFlow({
		stackId: 's1',
		documentKey: () => '',
		saveReplacement: async () => 'saved' as const,
		client: {
			upload: async (stackId, mediaId, file) => ({ stackId, mediaId, objectKey: 'k', filename: file.name }),
			complete: async () => ({ objectKey: 'k', generation: '1', width: 6000, height: 4000, filename: spoofedName, expiresAt: Date.now() + 1e9 })
		},
		comparer: {
			compare: async () => ({ image: 'different' as const, filenameMatches: false, originalUrl: 'https://cdn.test/m1-256.jpg', originalFilename: spoofedName }),
			clear: none
		},
		prepare: async () => ({ previewFile: new File(['p'], 'preview.webp', { type: 'image/webp' }), width: 6000, height: 4000, fingerprint: null }),
		createObjectUrl: () => 'blob:test',
		revokeObjectUrl: none
	});
}

describe('names in the print zine', () => {
	it.each([
		{
			what: 'the story over the print preview',
			shown: true,
			show: async () => render(BookPreviewDialog, { document: zine(4), mediaById: {}, title: spoofedName, onclose: none })
		},
		{
			what: 'the original’s and the replacement’s file names while they are compared',
			shown: true,
			show: async () => {
				const shown = render(ReplacePhotoDialog, { flow: comparingFlow(), mediaId: 'm1', original: { id: 'm1', filename: spoofedName }, resolution: null, dpi: 300, replaced: false, onclose: none });
				await userEvent.upload(document.querySelector('input[type="file"]') as HTMLInputElement, new File(['x'], spoofedName, { type: 'image/jpeg' }));
				await screen.findByText('This may be a different photograph.');
				return shown;
			}
		},
		{
			what: 'a photo’s and an upload’s file names in the library beside the spread',
			shown: true,
			show: async () =>
				render(ZineLibrary, {
					photos: [{ id: 'm1', filename: spoofedName }],
					badges: new Map(),
					lowResolution: new Set<string>(),
					replaced: new Set(['m1']),
					chosen: null,
					filter: 'all',
					uploads: [{ id: 'u1', name: spoofedName, progress: 50 }],
					disabled: false,
					onchoose: none,
					onupload: none,
					ondropback: none
				})
		},
		{
			what: 'a photo’s file name in the labels of its frame and its warning',
			shown: false,
			show: async () => {
				const shown = render(ZinePage, {
					document: zine(4),
					pageIndex: 1,
					mediaById: { m1: { id: 'm1', filename: spoofedName } },
					replaced: new Set(['m1']),
					selectedSlot: null,
					editing: null,
					lowResolution: new Set<string>(),
					snap: true,
					onframeclick: vi.fn(),
					onframedrop: vi.fn(),
					onframecommit: vi.fn(),
					ondraft: vi.fn(),
					oncanceltext: vi.fn(),
					ontextclick: vi.fn(),
					onwarning: vi.fn()
				});
				expect(screen.getByRole('button', { name: `Temporary replacement: ${shownSpoofedName}` })).toBeInTheDocument();
				return shown;
			}
		}
	])('$what', async ({ show, shown }) => {
		const { container } = await show();
		if (shown) expectIsolatedName(container);
		else expectNoOverrides(container);
	});
});
