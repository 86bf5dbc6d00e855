import { render, screen, waitFor, within, type RenderResult } from '@testing-library/svelte';
import userEvent, { type UserEvent } from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import LibraryView from './LibraryView.svelte';
import { movedCardPauseMs } from './card-tools';
import { connectLibraryDesktop } from './desktop-port';
import { exportController } from './export-controller.svelte';
import { deferred, fakeDesktopPort, folderSource, localItem, scanResult, type FakeDesktopPort } from './library-fakes.test-support';
import { localImportStore } from './local-import-store.svelte';
import type { ImportScanResult, ImportSource, LocalImportItem } from './types';
import { subviewManager } from '$lib/frame/subview-manager.svelte';
import { boardsApi } from '$lib/boards/boards-api';
import { toasts } from '$lib/toasts';
import { expectIsolatedName, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';

let port: FakeDesktopPort;

beforeEach(() => {
	toasts.reset();
	localImportStore.reset();
	port = fakeDesktopPort();
	connectLibraryDesktop(port);
});
afterEach(() => {
	toasts.reset();
	vi.restoreAllMocks();
	delete (window as Window & { desktopApi?: unknown }).desktopApi;
	subviewManager.dismiss();
	localImportStore.reset();
	exportController.reset();
	connectLibraryDesktop(null);
});

describe('LibraryView', () => {
	it('shows the empty state without sources and picks folders with the subfolder choice', async () => {
		const user = userEvent.setup();
		port.pickImportFolders.mockResolvedValueOnce(scanResult([folderSource('trip', { name: 'Trip <b>2026</b>' })], []));
		render(LibraryView);
		expect(await screen.findByText('Bring your local images into the library.')).toBeInTheDocument();
		expect(screen.queryByRole('navigation', { name: 'Folders' })).toBeNull();

		await user.click(screen.getByRole('checkbox', { name: 'Include subfolders' }));
		await user.click(screen.getByRole('button', { name: 'Select folders' }));
		expect(port.pickImportFolders).toHaveBeenCalledWith({ recursive: true });
		const panel = await screen.findByRole('navigation', { name: 'Folders' });
		// Names are text, never markup.
		expect(within(panel).getByText('Trip <b>2026</b>')).toBeInTheDocument();
		expect(screen.getByText('1 remembered source')).toBeInTheDocument();
		expect(screen.getByRole('button', { name: 'Export' })).toBeDisabled();
	});

	it('after a restart says it is loading, then scans the remembered folders on its own and keeps their subfolder choice', async () => {
		const photos = folderSource('photos', { name: 'photos', itemCount: 66, recursive: true, lastScanStatus: 'ok' });
		const sources = deferred<ImportSource[]>();
		const scan = deferred<ImportScanResult>();
		port.listImportSources.mockReturnValueOnce(sources.promise);
		port.resyncImportSource.mockReturnValueOnce(scan.promise);
		render(LibraryView);
		// Not the first-run invitation while the remembered folders are read.
		expect(await screen.findByText('Loading your folders…')).toBeInTheDocument();
		expect(screen.queryByText('Bring your local images into the library.')).toBeNull();

		sources.resolve([photos]);
		await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('Scanning photos…'));
		expect(port.resyncImportSource).toHaveBeenCalledWith('photos');
		expect(screen.queryByText('No images in this folder yet. Sync it or pick another one.')).toBeNull();
		expect(within(screen.getByRole('navigation', { name: 'Folders' })).getByRole('checkbox', { name: 'Include subfolders' })).toBeChecked();

		scan.resolve(scanResult([photos], [localItem({ localId: 'a', sourceId: 'photos', filename: 'boats.jpg' })]));
		expect(await screen.findByText('boats.jpg')).toBeInTheDocument();
		expect(port.resyncImportSource).toHaveBeenCalledTimes(1);
	});

	it('offers Sync for a remembered folder whose scan at start failed', async () => {
		const user = userEvent.setup();
		const photos = folderSource('photos', { name: 'photos', itemCount: 66, lastScanStatus: 'ok' });
		port.listImportSources.mockResolvedValueOnce([photos]);
		port.resyncImportSource.mockRejectedValueOnce(new Error('The folder is not there (is its drive attached?)'));
		port.resyncImportSource.mockResolvedValueOnce(scanResult([photos], [localItem({ localId: 'a', sourceId: 'photos', filename: 'boats.jpg' })]));
		render(LibraryView);
		const panel = await screen.findByRole('navigation', { name: 'Folders' });
		expect(await within(panel).findByText('The folder is not there (is its drive attached?)')).toBeInTheDocument();
		expect(screen.getByText(/at the last scan/)).toHaveTextContent('photos: 66 photos at the last scan.');

		await user.click(screen.getByRole('button', { name: 'Not scanned yet — Sync' }));
		expect(await screen.findByText('boats.jpg')).toBeInTheDocument();
		expect(screen.queryByRole('button', { name: 'Not scanned yet — Sync' })).toBeNull();
	});

	it('offers neither Sync nor Forget while a folder scan runs', async () => {
		const user = userEvent.setup();
		const trip = folderSource('trip', { name: 'Trip' });
		let finishScan!: (result: ImportScanResult) => void;
		port.listImportSources.mockResolvedValueOnce([trip]);
		port.resyncImportSource.mockImplementationOnce(() => new Promise((resolve) => (finishScan = resolve)));
		render(LibraryView);
		const panel = await screen.findByRole('navigation', { name: 'Folders' });
		// A folder without items is rescanned when chosen.
		await user.click(within(panel).getByText('Trip'));
		await user.click(within(panel).getByRole('button', { name: 'Folder actions' }));
		const menu = screen.getByRole('menu', { name: 'Actions for Trip' });
		expect(within(menu).getByRole('menuitem', { name: 'Sync' })).toBeDisabled();
		expect(within(menu).getByRole('menuitem', { name: 'Forget' })).toBeDisabled();

		finishScan(scanResult([trip], []));
		await waitFor(() => expect(within(menu).getByRole('menuitem', { name: 'Forget' })).toBeEnabled());
		await user.click(within(menu).getByRole('menuitem', { name: 'Forget' }));
		expect(port.forgetImportSource).toHaveBeenCalledWith('trip');
	});

	it('keeps the folder panel beside the grid in annotation mode', async () => {
		const user = userEvent.setup();
		port.listImportSources.mockResolvedValueOnce([folderSource('trip', { name: 'Trip' })]);
		localImportStore.addItems([localItem({ localId: 'a', filename: 'boats.jpg', status: 'ready', previewUrl: 'blob:a' })]);
		render(LibraryView);
		await screen.findByRole('navigation', { name: 'Folders' });
		await user.click(screen.getByRole('button', { name: 'Annotate' }));
		expect(screen.getByRole('button', { name: 'Back' })).toBeInTheDocument();
		expect(screen.getByRole('navigation', { name: 'Folders' })).toBeInTheDocument();
	});

	it('says the annotation is complete on leaving when every image is approved, hidden or not', async () => {
		const user = userEvent.setup();
		localImportStore.addItems([
			localItem({ localId: 'a', status: 'ready', previewUrl: 'blob:a', annotationStatus: 'confirmed' }),
			localItem({ localId: 'b', status: 'ready', previewUrl: 'blob:b', annotationStatus: 'confirmed' })
		]);
		render(LibraryView);
		await user.click(await screen.findByRole('button', { name: 'Annotate' }));
		expect(localImportStore.showConfirmed).toBe(false);
		await user.click(screen.getByRole('button', { name: 'Back' }));
		expect(await screen.findByText('Annotation complete for 2 images.')).toBeInTheDocument();
	});

	it('shows local items with their counts and file names as text', async () => {
		localImportStore.addItems([
			localItem({ localId: 'a', filename: '<img src=x onerror=alert(1)>.jpg', status: 'ready', previewUrl: 'blob:a' }),
			localItem({ localId: 'b', status: 'unsupported', mimeType: 'application/pdf' })
		]);
		render(LibraryView);
		expect(await screen.findByText('2 shown · 1 ready · 1 unsupported')).toBeInTheDocument();
		const grid = screen.getByRole('list', { name: 'Local images' });
		expect(within(grid).getByText('<img src=x onerror=alert(1)>.jpg')).toBeInTheDocument();
		expect(grid.querySelectorAll('img[src="x"]')).toHaveLength(0);
		const addButtons = within(grid).getAllByRole('button', { name: 'Add to board' });
		expect(addButtons.map((button) => (button as HTMLButtonElement).disabled)).toEqual([false, true]);
		// Drawn from the icon set, not from a character the installed fonts may lack.
		expect(addButtons[0].querySelector('svg')).not.toBeNull();
		expect(addButtons[0].textContent?.trim()).toBe('');
		expect(screen.getByRole('button', { name: 'Export' })).toBeEnabled();
	});

	it('opens a card editor on a tile click and edits credit and copyright from the card tool', async () => {
		const user = userEvent.setup();
		localImportStore.addItems([
			localItem({ localId: 'a', filename: 'boats.jpg', status: 'ready', previewUrl: 'blob:a', width: 640, height: 480 }),
			localItem({ localId: 'b', filename: 'gulls.jpg', status: 'ready', previewUrl: 'blob:b', iptc: { credit: 'Ada' } })
		]);
		render(LibraryView);
		const grid = await screen.findByRole('list', { name: 'Local images' });
		const [boatsCredit, gullsCredit] = within(grid).getAllByRole('button', { name: 'Credit and copyright' });
		expect(boatsCredit).toHaveAttribute('title', 'Set credit & copyright');
		expect(gullsCredit).toHaveAttribute('title', 'Credit: \u2068Ada\u2069');

		// A click on the tile (not on a tool) opens its editor; a second click closes it.
		await user.click(within(grid).getByText('boats.jpg'));
		const editor = screen.getByRole('region', { name: 'Edit boats.jpg' });
		expect(within(editor).getByText('JPEG · 640 × 480 · 1000 B')).toBeInTheDocument();
		expect(within(editor).queryByRole('textbox', { name: 'Credit' })).toBeNull();
		await user.click(within(grid).getByText('boats.jpg'));
		expect(screen.queryByRole('region', { name: 'Edit boats.jpg' })).toBeNull();

		await user.click(boatsCredit);
		expect(boatsCredit).toHaveAttribute('aria-pressed', 'true');
		const fields = screen.getByRole('region', { name: 'Edit boats.jpg' });
		await user.type(within(fields).getByRole('textbox', { name: 'Credit' }), 'Grace');
		await user.type(within(fields).getByRole('textbox', { name: 'Copyright' }), '2026 Grace');
		expect(localImportStore.items[0]).toMatchObject({ iptc: { credit: 'Grace', copyrightNotice: '2026 Grace' }, isDirty: true, annotationStatus: 'needsReview' });
		expect(boatsCredit).toHaveAttribute('title', 'Credit: \u2068Grace\u2069 · © 2026 Grace');

		// A click outside the tiles and editors closes the editor and the fields.
		await user.click(screen.getByRole('heading', { name: 'Library' }));
		expect(screen.queryByRole('region', { name: /^Edit / })).toBeNull();
		expect(boatsCredit).toHaveAttribute('aria-pressed', 'false');
	});

	it('keeps the card editor open when one of its tags is removed', async () => {
		const user = userEvent.setup();
		localImportStore.addItems([localItem({ localId: 'a', filename: 'boats.jpg', status: 'ready', previewUrl: 'blob:a', tags: ['harbour', 'dusk'] })]);
		render(LibraryView);
		const grid = await screen.findByRole('list', { name: 'Local images' });
		await user.click(within(grid).getByText('boats.jpg'));
		const editor = screen.getByRole('region', { name: 'Edit boats.jpg' });
		// A browser runs pending work between the listeners of a user's click, so the tag and its
		// button have left the page before the click reaches the window; user-event's click is
		// dispatched from a script, where that does not happen, so the document does it here.
		const settle = () => flushSync();
		document.addEventListener('click', settle);
		await user.click(within(editor).getByRole('button', { name: 'Remove tag harbour' }));
		document.removeEventListener('click', settle);
		expect(localImportStore.items[0].tags).toEqual(['dusk']);
		expect(screen.getByRole('region', { name: 'Edit boats.jpg' })).toBeInTheDocument();
	});

	it('shows a photo\'s EXIF entries from "Show info" and closes them again', async () => {
		const user = userEvent.setup();
		const exifData = { DateTimeOriginal: '2026:05:01 10:00:00', CreateDate: '2026:05:01 10:00:00', Caption: '<b>Dusk</b>' };
		localImportStore.addItems([
			localItem({ localId: 'a', filename: 'boats.jpg', status: 'ready', previewUrl: 'blob:a', meta: { width: 640, height: 480, exifData } }),
			localItem({ localId: 'b', filename: 'gulls.jpg', status: 'ready', previewUrl: 'blob:b' })
		]);
		render(LibraryView);
		const grid = await screen.findByRole('list', { name: 'Local images' });
		// Only a photo with EXIF data has the tool.
		const [info] = within(grid).getAllByRole('button', { name: 'Show info' });
		expect(within(grid).getAllByRole('button', { name: 'Show info' })).toHaveLength(1);

		await user.click(info);
		expect(subviewManager.active).toMatchObject({ kind: 'image', title: 'boats.jpg' });
		const layer = screen.getByRole('dialog', { name: 'Info for boats.jpg' });
		expect(within(layer).getByText('Date Time Original:')).toBeInTheDocument();
		expect(within(layer).queryByText('Create Date:')).toBeNull();
		expect(within(layer).getByText('<b>Dusk</b>')).toBeInTheDocument();
		expect(info).toHaveAttribute('aria-pressed', 'true');

		await user.click(info);
		expect(screen.queryByRole('dialog')).toBeNull();
		expect(subviewManager.active).toBeNull();

		await user.click(info);
		await user.keyboard('{Escape}');
		expect(screen.queryByRole('dialog')).toBeNull();
		expect(subviewManager.active).toBeNull();
	});

	it('shows a larger preview of the hovered photo only while Alt is held', async () => {
		const user = userEvent.setup();
		localImportStore.addItems([localItem({ localId: 'a', filename: 'boats <i>.jpg', status: 'ready', previewUrl: 'blob:a', width: 640, height: 480 })]);
		render(LibraryView);
		const grid = await screen.findByRole('list', { name: 'Local images' });
		await user.hover(within(grid).getByText('boats <i>.jpg'));
		expect(screen.queryByRole('figure', { name: 'Preview' })).toBeNull();

		await user.keyboard('{Alt>}');
		const preview = screen.getByRole('figure', { name: 'Preview' });
		expect(within(preview).getByText('boats <i>.jpg')).toBeInTheDocument();
		expect(within(preview).getByText('640 × 480')).toBeInTheDocument();
		await user.keyboard('{/Alt}');
		expect(screen.queryByRole('figure', { name: 'Preview' })).toBeNull();

		await user.keyboard('{Alt>}');
		await user.unhover(within(grid).getByText('boats <i>.jpg'));
		expect(screen.queryByRole('figure', { name: 'Preview' })).toBeNull();
	});

	it('rates, labels and tags the card last pointed at from the keyboard, but not while typing', async () => {
		const user = userEvent.setup();
		localImportStore.addItems([
			localItem({ localId: 'a', filename: 'boats.jpg', status: 'ready', previewUrl: 'blob:a' }),
			localItem({ localId: 'b', filename: 'gulls.jpg', status: 'ready', previewUrl: 'blob:b' })
		]);
		render(LibraryView);
		const grid = await screen.findByRole('list', { name: 'Local images' });
		await user.keyboard('4');
		expect(localImportStore.items.map((item) => item.rating ?? null)).toEqual([null, null]);

		await user.hover(within(grid).getByText('gulls.jpg'));
		await user.keyboard('4gs');
		expect(localImportStore.items[1]).toMatchObject({ rating: 4, labelColor: 'green', tags: ['social-media'], isDirty: true });
		expect(within(grid).getByLabelText('4 of 5 stars')).toBeInTheDocument();
		await user.keyboard('4');
		expect(localImportStore.items[1].rating).toBeNull();

		await user.click(within(grid).getAllByRole('button', { name: 'Credit and copyright' })[1]);
		await user.type(screen.getByRole('textbox', { name: 'Credit' }), '5');
		expect(localImportStore.items[1]).toMatchObject({ rating: null, iptc: { credit: '5' } });
		expect(localImportStore.items[0].rating ?? null).toBeNull();
	});

	it('approves only the card aimed at when a double-click lands its second click on the card that moved into its place', async () => {
		const user = userEvent.setup();
		let clock = 1_000;
		vi.spyOn(performance, 'now').mockImplementation(() => clock);
		const writeExif = vi.fn(async (_input: unknown) => ({ ok: true, writtenFields: ['language'], backupCreated: false }));
		(window as Window & { desktopApi?: unknown }).desktopApi = { writeExif, setAnnotationConfirmed: async () => ({ ok: true }) };
		localImportStore.addItems([
			localItem({ localId: 'a', filename: 'boats.jpg', status: 'ready', previewUrl: 'blob:a', caption: 'Boats' }),
			localItem({ localId: 'b', filename: 'gulls.jpg', status: 'ready', previewUrl: 'blob:b', caption: 'Gulls' }),
			localItem({ localId: 'c', filename: 'pier.jpg', status: 'ready', previewUrl: 'blob:c' })
		]);
		render(LibraryView);
		await user.click(await screen.findByRole('button', { name: 'Annotate' }));
		const grid = screen.getByRole('list', { name: 'Local images' });
		clock += 5_000;

		await user.click(within(grid).getAllByRole('button', { name: 'Approve captions and tags' })[0]);
		await waitFor(() => expect(within(grid).queryByText('boats.jpg')).toBeNull());
		// The approved card left the grid; the second click lands on the card that took its place.
		clock += 150;
		await user.click(within(grid).getAllByRole('button', { name: 'Approve captions and tags' })[0]);
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(writeExif).toHaveBeenCalledTimes(1);
		expect(localImportStore.items.map((item) => item.annotationStatus)).toEqual(['confirmed', 'unconfirmed', 'unconfirmed']);

		// A click once the card has stayed put is the user's own.
		clock += movedCardPauseMs;
		await user.click(within(grid).getAllByRole('button', { name: 'Approve captions and tags' })[0]);
		await waitFor(() => expect(localImportStore.items[1].annotationStatus).toBe('confirmed'));
		expect(writeExif).toHaveBeenCalledTimes(2);
	});

	it('says on the card, before approval, when it would write over the caption read from the file', async () => {
		const user = userEvent.setup();
		localImportStore.addItems([
			localItem({
				localId: 'a',
				filename: 'mill.jpg',
				status: 'ready',
				previewUrl: 'blob:a',
				caption: 'A mill by the lake',
				annotationStatus: 'needsReview',
				iptc: { caption: 'Ölmühle in Übersee, Frühjahr' }
			}),
			localItem({ localId: 'b', filename: 'pier.jpg', status: 'ready', previewUrl: 'blob:b', caption: 'Pier', iptc: { caption: 'Pier' } })
		]);
		render(LibraryView);
		await user.click(await screen.findByRole('button', { name: 'Annotate' }));
		const grid = screen.getByRole('list', { name: 'Local images' });
		const notice = within(grid).getByText('Replaces the caption in the file');
		expect(notice).toHaveAttribute('title', 'In the file: \u2068Ölmühle in Übersee, Frühjahr\u2069');
		expect(within(grid).getAllByText(/^Replaces /)).toHaveLength(1);

		await user.click(within(grid).getByText('mill.jpg'));
		const editor = screen.getByRole('region', { name: 'Edit mill.jpg' });
		expect(within(editor).getByText(/^Replaces the caption in the file/)).toBeInTheDocument();
		expect(within(editor).getByText('In the file: \u2068Ölmühle in Übersee, Frühjahr\u2069')).toBeInTheDocument();
	});

	it('marks a card whose edits are not in its file yet, until an approval writes them', async () => {
		const user = userEvent.setup();
		(window as Window & { desktopApi?: unknown }).desktopApi = {
			writeExif: async () => ({ ok: true, writtenFields: ['language', 'rating'], backupCreated: false }),
			setAnnotationConfirmed: async () => ({ ok: true })
		};
		localImportStore.addItems([
			localItem({ localId: 'a', filename: 'boats.jpg', status: 'ready', previewUrl: 'blob:a' }),
			localItem({ localId: 'b', filename: 'gulls.jpg', status: 'ready', previewUrl: 'blob:b' })
		]);
		render(LibraryView);
		const grid = await screen.findByRole('list', { name: 'Local images' });
		const unwritten = /^Edits not in the file yet/;
		expect(within(grid).queryByRole('img', { name: unwritten })).toBeNull();

		await user.hover(within(grid).getByText('gulls.jpg'));
		await user.keyboard('5');
		const [card] = within(grid).getAllByRole('listitem').filter((tile) => within(tile).queryByText('gulls.jpg'));
		expect(within(card).getByRole('img', { name: unwritten })).toBeInTheDocument();
		expect(within(grid).getAllByRole('img', { name: unwritten })).toHaveLength(1);
		await user.click(within(grid).getByText('gulls.jpg'));
		expect(within(screen.getByRole('region', { name: 'Edit gulls.jpg' })).getByText(unwritten)).toBeInTheDocument();

		// Approved cards stay in view here, so the mark is seen to go.
		localImportStore.showConfirmed = true;
		await user.click(screen.getByRole('button', { name: 'Annotate' }));
		await user.click(within(card).getByRole('button', { name: 'Approve captions and tags' }));
		await waitFor(() => expect(localImportStore.items[1].annotationStatus).toBe('confirmed'));
		expect(within(grid).getByText('gulls.jpg')).toBeInTheDocument();
		expect(within(grid).queryByRole('img', { name: unwritten })).toBeNull();
	});

	it('says on a tile that its photo has no preview, with the reason, instead of a blank for ever', async () => {
		const raw = localItem({ localId: 'raw', filename: 'IMG_0001.dng', mimeType: 'image/x-adobe-dng' });
		const scan = localItem({ localId: 'scan', filename: 'scan.tif', mimeType: 'image/tiff' });
		const boats = localItem({ localId: 'boats', filename: 'boats.jpg' });
		const waiting = deferred<LocalImportItem>();
		port.hydrateImportItemPreview.mockImplementation(async (item) => {
			// A DNG with neither an embedded preview nor a JPEG taken with it; a type the page cannot decode.
			if (item.localId === 'raw') return { ...item, status: 'failed', error: 'DNG has no embedded preview' };
			if (item.localId === 'scan') return { ...item, status: 'ready' };
			return waiting.promise;
		});
		localImportStore.addItems([raw, scan, boats]);
		render(LibraryView);
		const grid = await screen.findByRole('list', { name: 'Local images' });
		const tileOf = (name: string) => within(grid).getByText(name).closest<HTMLElement>('[data-media-id]')!;

		await waitFor(() => expect(within(tileOf('IMG_0001.dng')).getByText('No preview')).toBeInTheDocument());
		expect(within(tileOf('IMG_0001.dng')).getByText('DNG has no embedded preview')).toBeInTheDocument();
		await waitFor(() => expect(within(tileOf('scan.tif')).getByText('No preview')).toBeInTheDocument());
		// A preview on its way is no missing one.
		await waitFor(() => expect(port.hydrateImportItemPreview).toHaveBeenCalledTimes(3));
		expect(within(tileOf('boats.jpg')).queryByText('No preview')).toBeNull();

		waiting.resolve({ ...boats, status: 'ready', previewUrl: 'blob:boats' });
		expect(await within(tileOf('boats.jpg')).findByRole('img', { name: 'boats.jpg' })).toBeInTheDocument();
		expect(within(tileOf('boats.jpg')).queryByText('No preview')).toBeNull();
	});

	it('counts the shown folder\'s photos alone in the header', async () => {
		const user = userEvent.setup();
		port.listImportSources.mockResolvedValueOnce([folderSource('harbour', { name: 'Harbour' }), folderSource('pier', { name: 'Pier' })]);
		localImportStore.addItems([
			localItem({ localId: 'a', sourceId: 'harbour', status: 'ready', previewUrl: 'blob:a' }),
			localItem({ localId: 'b', sourceId: 'harbour', filename: 'bomb.jpg', status: 'failed', error: 'Too large to preview: 65500 × 65500' }),
			localItem({ localId: 'c', sourceId: 'pier', status: 'ready', previewUrl: 'blob:c' }),
			localItem({ localId: 'd', sourceId: 'pier', status: 'unsupported', mimeType: 'application/pdf' })
		]);
		render(LibraryView);
		// A tile's "No preview" is counted, and the photo named with its reason.
		const counts = await screen.findByText('4 shown · 2 ready · 1 unsupported · 1 without preview');
		expect(counts).toHaveAttribute('title', '\u2068bomb.jpg\u2069: Too large to preview: 65500 × 65500');
		await user.click(within(screen.getByRole('navigation', { name: 'Folders' })).getByText('Harbour'));
		expect(screen.getByText('2 shown · 1 ready · 0 unsupported · 1 without preview')).toBeInTheDocument();
		await user.click(within(screen.getByRole('navigation', { name: 'Folders' })).getByText('Pier'));
		expect(screen.getByText('2 shown · 1 ready · 1 unsupported')).not.toHaveAttribute('title');
	});

	it('counts and names a photo the page cannot decode with the photos without a preview: in the header, in Annotate and in Export', async () => {
		const user = userEvent.setup();
		localImportStore.addItems([
			localItem({ localId: 'a', filename: 'boats.jpg', status: 'ready', previewUrl: 'blob:a', rating: 5 }),
			// Read, but its bytes are a type the page cannot decode: "ready" without a preview.
			localItem({ localId: 'b', filename: 'harbour.heic', mimeType: 'image/heic', status: 'ready', rating: 5 }),
			localItem({ localId: 'c', filename: 'bomb.jpg', status: 'failed', error: 'Too large to preview: 65500 × 65500', rating: 5 })
		]);
		(window as Window & { desktopApi?: unknown }).desktopApi = { getExportState: async () => ({ recordsById: {} }) };
		render(LibraryView);

		const counts = await screen.findByText('3 shown · 1 ready · 0 unsupported · 2 without preview');
		expect(counts).toHaveAttribute('title', '\u2068harbour.heic\u2069\n\u2068bomb.jpg\u2069: Too large to preview: 65500 × 65500');

		await user.click(screen.getByRole('button', { name: 'Annotate' }));
		expect(screen.getByText('2 images have no preview and are left out of tagging: \u2068harbour.heic\u2069, \u2068bomb.jpg\u2069.')).toBeInTheDocument();
		vi.spyOn(window, 'confirm').mockReturnValue(true);
		await user.click(screen.getByRole('button', { name: 'Back' }));

		await user.click(await screen.findByRole('button', { name: 'Export' }));
		expect(
			screen.getByText('2 of these images have no preview (\u2068harbour.heic\u2069, \u2068bomb.jpg\u2069); they are exported from their files.')
		).toBeInTheDocument();
	});

	it('names a photo without a preview in Annotate, which leaves it out, and in Export, which still exports it and says why it failed', async () => {
		const user = userEvent.setup();
		port.listImportSources.mockResolvedValueOnce([folderSource('harbour', { name: 'Harbour' }), folderSource('pier', { name: 'Pier' })]);
		localImportStore.addItems([
			localItem({ localId: 'a', sourceId: 'harbour', filename: 'boats.jpg', status: 'ready', previewUrl: 'blob:a', rating: 5 }),
			localItem({ localId: 'b', sourceId: 'harbour', filename: 'bomb.jpg', status: 'failed', error: 'Too large to preview: 65500 × 65500', rating: 5 }),
			localItem({ localId: 'c', sourceId: 'pier', filename: 'gulls.jpg', status: 'ready', previewUrl: 'blob:c', rating: 5 })
		]);
		const exportImages = vi.fn(async () => ({
			entries: [
				{ imageId: 'a', status: 'done', path: '/media/card/boats.jpg' },
				{ imageId: 'b', status: 'failed', error: 'Too large to export: 65500 × 65500' }
			]
		}));
		(window as Window & { desktopApi?: unknown }).desktopApi = {
			getExportState: async () => ({ recordsById: {} }),
			pickExportDestination: async () => '/media/card',
			checkPathOnline: async () => ({ online: true }),
			exportImages
		};
		render(LibraryView);
		await user.click(within(await screen.findByRole('navigation', { name: 'Folders' })).getByText('Harbour'));

		await user.click(screen.getByRole('button', { name: 'Annotate' }));
		expect(screen.getByText('1 image has no preview and is left out of tagging: \u2068bomb.jpg\u2069.')).toBeInTheDocument();
		expect(within(screen.getByRole('list', { name: 'Local images' })).queryByText('bomb.jpg')).toBeNull();
		vi.spyOn(window, 'confirm').mockReturnValue(true);
		await user.click(screen.getByRole('button', { name: 'Back' }));

		await user.click(await screen.findByRole('button', { name: 'Export' }));
		expect(screen.getByText('1 of these images has no preview (\u2068bomb.jpg\u2069); it is exported from its file.')).toBeInTheDocument();
		await user.click(screen.getByRole('button', { name: 'Select folder' }));
		await user.click(await screen.findByRole('button', { name: 'Export 2 images' }));
		await screen.findByText('1 exported · 0 already done · 1 failed');
		expect(exportImages).toHaveBeenCalledWith(expect.objectContaining({ imageIds: ['a', 'b'] }));
		expect(screen.getByText('Too large to export: 65500 × 65500')).toBeInTheDocument();

		// Another folder's export view does not open on this folder's outcome, nor does this one's afterwards.
		await user.click(within(screen.getByRole('navigation', { name: 'Folders' })).getByText('Pier'));
		expect(await screen.findByRole('button', { name: 'Export 1 image' })).toBeInTheDocument();
		expect(screen.queryByText('Progress')).toBeNull();
		expect(screen.queryByText(/exported ·/)).toBeNull();
		await user.click(within(screen.getByRole('navigation', { name: 'Folders' })).getByText('Harbour'));
		expect(await screen.findByRole('button', { name: 'Export 2 images' })).toBeInTheDocument();
		expect(screen.queryByText(/exported ·/)).toBeNull();
	});

	it('shows the filter the export view opens on even when no photo matches it, beside those that have photos', async () => {
		const user = userEvent.setup();
		localImportStore.addItems(['a', 'b', 'c'].map((localId) => localItem({ localId, filename: `${localId}.jpg`, status: 'ready', previewUrl: `blob:${localId}`, rating: 2 })));
		(window as Window & { desktopApi?: unknown }).desktopApi = { getExportState: async () => ({ recordsById: {} }) };
		render(LibraryView);
		await user.click(await screen.findByRole('button', { name: 'Export' }));

		const filters = within(screen.getByText('Filter').closest('section')!);
		const selected = filters.getByRole('button', { name: /^Selected/ });
		expect(selected).toHaveAttribute('aria-pressed', 'true');
		expect(selected).toHaveTextContent('0');
		expect(filters.getByRole('button', { name: /^Other/ })).toHaveTextContent('3');
		expect(filters.queryByRole('button', { name: /^Rejected/ })).toBeNull();
		expect(screen.getByRole('button', { name: 'Export 0 images' })).toBeDisabled();

		// Once another filter is chosen, the empty one goes.
		await user.click(filters.getByRole('button', { name: /^Other/ }));
		expect(filters.queryByRole('button', { name: /^Selected/ })).toBeNull();
		expect(screen.getByRole('button', { name: 'Export 3 images' })).toBeInTheDocument();
	});

	const offline = 'This destination is offline. Mount the volume or pick another folder to export.';
	it.each([
		{ destination: 'a folder typed with a name that does not exist', reply: { online: false, reason: 'missing' }, alert: 'This folder does not exist. Pick another folder to export.' },
		{ destination: 'a folder on a volume that is not mounted', reply: { online: false, reason: 'offline' }, alert: offline },
		{ destination: 'a folder the desktop only calls not online', reply: { online: false }, alert: offline }
	])('says why nothing can be exported to $destination', async ({ reply, alert }) => {
		const user = userEvent.setup();
		localImportStore.addItems([localItem({ localId: 'a', filename: 'boats.jpg', status: 'ready', previewUrl: 'blob:a', rating: 5 })]);
		const exportImages = vi.fn();
		(window as Window & { desktopApi?: unknown }).desktopApi = {
			getExportState: async () => ({ recordsById: {}, lastDestinationRoot: null }),
			pickExportDestination: async () => '/media/ada/CARD/Exprots',
			checkPathOnline: async () => reply,
			exportImages
		};
		render(LibraryView);
		await user.click(await screen.findByRole('button', { name: 'Export' }));
		await user.click(screen.getByRole('button', { name: 'Select folder' }));
		expect(await screen.findByRole('alert')).toHaveTextContent(alert);
		expect(screen.getByRole('button', { name: 'Export 1 image' })).toBeDisabled();
	});

	describe('shows each name and text of a folder, a photo, its file or a board without bidirectional overrides, names isolated', () => {
		const folder = folderSource('spoof', { name: spoofedName, path: `/photos/${spoofedName}`, itemCount: 1, lastScanStatus: 'ok' });
		const photo = localItem({ localId: 'a', sourceId: 'spoof', filename: spoofedName, status: 'ready', previewUrl: 'blob:a', rating: 5 });

		async function showPhoto(item: LocalImportItem = photo) {
			port.listImportSources.mockResolvedValueOnce([folder]);
			port.resyncImportSource.mockResolvedValueOnce(scanResult([folder], [item]));
			const shown = render(LibraryView);
			await within(await screen.findByRole('list', { name: 'Local images' })).findByText(shownSpoofedName);
			return shown;
		}

		async function openExport(user: UserEvent) {
			const shown = await showPhoto();
			await user.click(within(screen.getByRole('navigation', { name: 'Folders' })).getByText(shownSpoofedName));
			await user.click(screen.getByRole('button', { name: 'Export' }));
			return shown;
		}

		it.each<[string, (user: UserEvent) => Promise<RenderResult<typeof LibraryView>>]>([
			[
				'a folder while it is scanned',
				async () => {
					port.listImportSources.mockResolvedValueOnce([folder]);
					port.resyncImportSource.mockReturnValueOnce(deferred<ImportScanResult>().promise);
					const shown = render(LibraryView);
					await screen.findByText(shownSpoofedName, { selector: '[role="status"] span' });
					return shown;
				}
			],
			[
				'a folder not scanned yet',
				async () => {
					port.listImportSources.mockResolvedValueOnce([folder]);
					port.resyncImportSource.mockRejectedValueOnce(new Error('The folder is not there (is its drive attached?)'));
					const shown = render(LibraryView);
					await screen.findByText(/at the last scan/);
					return shown;
				}
			],
			[
				'a photo on its card and in its card editor',
				async (user) => {
					const shown = await showPhoto();
					await user.click(within(screen.getByRole('list', { name: 'Local images' })).getByText(shownSpoofedName));
					await screen.findByRole('region', { name: `Edit ${shownSpoofedName}` });
					return shown;
				}
			],
			[
				// Keywords come from other people's files.
				'a photo’s tags on its card, in its card editor and on their remove buttons',
				async (user) => {
					const shown = await showPhoto({ ...photo, tags: [spoofedName] });
					await user.click(screen.getByRole('button', { name: 'Annotate' }));
					await user.click(within(screen.getByRole('list', { name: 'Local images' })).getByText(shownSpoofedName));
					await screen.findByRole('button', { name: `Remove tag ${shownSpoofedName}` });
					return shown;
				}
			],
			[
				'a folder’s warning from its scan',
				async () => {
					const warned = { ...folder, lastScanStatus: 'warning' as const, warning: 'Skipped Invoice \u202Egpj.exe: it could not be read' };
					port.listImportSources.mockResolvedValueOnce([warned]);
					port.resyncImportSource.mockResolvedValueOnce(scanResult([warned], [photo]));
					const shown = render(LibraryView);
					await screen.findByText('Skipped Invoice gpj.exe: it could not be read');
					return shown;
				}
			],
			[
				'why a folder’s scan failed',
				async (user) => {
					port.listImportSources.mockResolvedValueOnce([folder]);
					port.resyncImportSource.mockResolvedValueOnce(scanResult([folder], [photo]));
					port.resyncImportSource.mockRejectedValueOnce(new Error('Could not open Invoice \u202Egpj.exe'));
					const shown = render(LibraryView);
					await within(await screen.findByRole('list', { name: 'Local images' })).findByText(shownSpoofedName);
					await user.click(screen.getByRole('button', { name: 'Folder actions' }));
					await user.click(screen.getByRole('menuitem', { name: 'Sync' }));
					await screen.findByText('Could not open Invoice gpj.exe');
					return shown;
				}
			],
			[
				// Credit, copyright, caption and keywords are written by whoever made the file.
				'a photo’s credit and copyright in its credit tool’s tooltip',
				() => showPhoto({ ...photo, iptc: { credit: spoofedName, copyrightNotice: `2026 ${spoofedName}` } })
			],
			[
				'a caption and keywords from the file, on the card, in its editor and in their tooltip',
				async (user) => {
					const caption = 'Dawn \u202Eroobrah';
					const shown = await showPhoto({ ...photo, caption, tags: ['harbour'], annotationStatus: 'needsReview', iptc: { caption, keywords: [spoofedName] } });
					await user.click(screen.getByRole('button', { name: 'Annotate' }));
					await screen.findByText('Dawn roobrah');
					await user.click(within(screen.getByRole('list', { name: 'Local images' })).getByText(shownSpoofedName));
					await screen.findByText(/^Replaces the keywords in the file:/);
					return shown;
				}
			],
			[
				'why the desktop could not write into the photo’s file',
				async (user) => {
					const shown = await showPhoto({ ...photo, error: 'Cannot write Invoice \u202Egpj.exe: It was replaced while it was being written' });
					await user.click(within(screen.getByRole('list', { name: 'Local images' })).getByText(shownSpoofedName));
					await screen.findByText('Cannot write Invoice gpj.exe: It was replaced while it was being written');
					return shown;
				}
			],
			[
				'why a photo has no preview',
				async () => {
					port.hydrateImportItemPreview.mockImplementation(async (item) => ({ ...item, status: 'failed', error: 'Could not decode Invoice \u202Egpj.exe' }));
					const shown = await showPhoto({ ...photo, status: 'selected', previewUrl: undefined });
					await screen.findByText('No preview');
					return shown;
				}
			],
			[
				'the folder and the photo of an export to a drive, and what the export said of it',
				async (user) => {
					(window as Window & { desktopApi?: unknown }).desktopApi = {
						getExportState: async () => ({ recordsById: {} }),
						pickExportDestination: async () => '/media/card',
						checkPathOnline: async () => ({ online: true }),
						exportImages: async () => ({ entries: [{ imageId: 'a', status: 'failed', error: 'Could not read /photos/Invoice \u202Egpj.exe' }] })
					};
					const shown = await openExport(user);
					await user.click(screen.getByRole('button', { name: 'Select folder' }));
					await user.click(await screen.findByRole('button', { name: 'Export 1 image' }));
					await screen.findByText('0 exported · 0 already done · 1 failed');
					return shown;
				}
			],
			[
				'the board an export goes to',
				async (user) => {
					vi.spyOn(boardsApi, 'listBoards').mockResolvedValue([{ id: 'b', name: spoofedName, type: 'planning', content: { items: {} } }]);
					exportController.selectFilter('velmora');
					const shown = await openExport(user);
					await screen.findByText(shownSpoofedName, { selector: 'strong' });
					return shown;
				}
			]
		])('%s', async (_name, show) => {
			const { container } = await show(userEvent.setup());
			expectIsolatedName(container);
		});
	});

	it('names the photo and the board in each step while a photo goes onto a board, then the outcome', async () => {
		const user = userEvent.setup();
		vi.spyOn(boardsApi, 'listBoards').mockResolvedValue([{ id: 'h', name: 'Harbour', type: 'planning', content: { items: {} } }]);
		vi.spyOn(boardsApi, 'prepareUpload').mockResolvedValue({ existingMediaId: 'media-1' });
		vi.spyOn(boardsApi, 'boardAction').mockResolvedValue({});
		const scaled = deferred<Awaited<ReturnType<FakeDesktopPort['scaleForUpload']>>>();
		port.scaleForUpload.mockReturnValueOnce(scaled.promise);
		localImportStore.addItems([localItem({ localId: 'a', filename: spoofedName, status: 'ready', previewUrl: 'blob:a' })]);
		render(LibraryView);
		const grid = await screen.findByRole('list', { name: 'Local images' });
		await user.click(within(grid).getByRole('button', { name: 'Add to board' }));
		await user.click(await screen.findByRole('button', { name: /Harbour/ }));
		const shown = () => toasts.toasts.map((toast) => [toast.type, toast.message]);
		expect(shown()).toEqual([['progress', 'Adding \u2068Invoice fdp.exe\u2069 to \u2068Harbour\u2069: preparing…']]);

		scaled.resolve({ data: btoa('jpeg'), mimeType: 'image/jpeg', filename: 'boats.jpg', width: 4000, height: 3000, size: 4, sourceKey: 'a'.repeat(64) });
		await waitFor(() => expect(shown()).toEqual([['success', 'Added \u2068Invoice fdp.exe\u2069 to \u2068Harbour\u2069.']]));
	});
});
