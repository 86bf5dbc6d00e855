import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordStores } from '$lib/api/record-stores.svelte';
import { remoteDataLayer } from '$lib/api/repositories/remote-data-layer';
import { expectIsolatedName, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import UploadItemRow from './UploadItemRow.svelte';
import { uploadDrafts } from './upload-drafts.svelte';
import type { UploadItem, UploadRecord } from './upload-types';

function storedUpload(record: Partial<UploadRecord>, uploadProgress = 1): UploadItem {
	return uploadDrafts.set({
		id: 'up-1',
		uploadDraft: { id: 'up-1', status: 'processing', ...record },
		uploadUrl: 'http://storage.test/up-1',
		file: new File(['x'], 'song.mp3', { type: 'audio/mpeg' }),
		name: 'song.mp3',
		size: 1536,
		mimeType: 'audio/mpeg',
		uploadProgress,
		uploadLoaded: 0,
		uploadTotal: 0,
		downloadProgress: 0,
		createdAt: 0
	});
}

beforeEach(() => uploadDrafts.reset());
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('UploadItemRow', () => {
	it('shows name, size and state, and hands itself to onremove', async () => {
		const onremove = vi.fn();
		const upload = storedUpload({ processProgress: 0 });
		render(UploadItemRow, { upload, onremove });
		const row = screen.getByRole('listitem', { name: 'song.mp3' });
		expect(row).toHaveTextContent('song.mp3');
		expect(row).toHaveTextContent('1.5 KiB');
		expect(row).toHaveTextContent('Queued for conversion...');
		await userEvent.click(screen.getByRole('button', { name: 'Remove upload' }));
		expect(onremove).toHaveBeenCalledWith(upload);
	});

	it('shows a name without its bidirectional overrides, isolated', () => {
		const upload = storedUpload({ processProgress: 0 });
		const { container } = render(UploadItemRow, { upload: { ...upload, name: spoofedName } });
		expect(screen.getByRole('listitem', { name: shownSpoofedName })).toBeInTheDocument();
		expectIsolatedName(container);
	});

	it('reads the media every 3 s while the service converts, and stops at "complete"', async () => {
		vi.useFakeTimers();
		const read = vi.spyOn(remoteDataLayer.media, 'docOrFail').mockResolvedValue({ id: 'media-1', isReady: false });
		const upload = storedUpload({ mediaId: 'media-1', processProgress: 40, lastLog: 'Encoding' });
		render(UploadItemRow, { upload });
		expect(screen.getByText('40%').closest('[title]')).toHaveAttribute('title', 'Encoding');
		await vi.advanceTimersByTimeAsync(6000);
		expect(read).toHaveBeenCalledTimes(2);
		expect(recordStores.media['media-1']).toMatchObject({ isReady: false });
		upload.uploadDraft.status = 'complete';
		await vi.advanceTimersByTimeAsync(6000);
		expect(read).toHaveBeenCalledTimes(2);
		expect(screen.getByRole('img', { name: 'Upload complete' })).toBeInTheDocument();
	});
});
