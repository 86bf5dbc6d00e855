import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import FileDropArea from './FileDropArea.svelte';
import MediaAssetItem from './MediaAssetItem.svelte';
import { fileDrag } from './file-drag.svelte';
import { fileDropHandler } from './file-drop-handler';
import { dropEffectFor, dropSummary } from './file-drop';

/** A DataTransfer as Chromium shows it: types and items while dragging, files on drop. */
function transfer(files: File[], extra: Record<string, string> = {}) {
	const data = new Map(Object.entries(extra));
	const types = [...(files.length ? ['Files'] : []), ...data.keys()];
	return {
		types,
		items: [...files.map((file) => ({ kind: 'file', type: file.type })), ...[...data.keys()].map((type) => ({ kind: 'string', type }))],
		files,
		dropEffect: 'none',
		getData: (type: string) => data.get(type) ?? '',
		setData: (type: string, value: string) => void data.set(type, value)
	};
}

const photo = (name: string) => new File(['x'], name, { type: 'image/jpeg' });

afterEach(() => fileDrag.reset());

describe('dropSummary', () => {
	it.each([
		['two photos and a movie', ['image/png', 'image/jpeg', 'video/mp4'], true, { tooMany: false, lines: ['2 Photos', '1 Movie'] }],
		['one audio', ['audio/mpeg'], false, { tooMany: false, lines: ['1 Audio'] }],
		['other files only', ['application/pdf', 'text/csv'], true, { tooMany: false, lines: ['2 Files'] }],
		['a photo and a movie where one file may go', ['image/png', 'video/mp4'], false, { tooMany: true, lines: ['1 Photo', '1 Movie'] }]
	])('%s', (_name, types, allowMultiple, expected) => {
		expect(dropSummary(types.map((type) => ({ type })), allowMultiple)).toEqual(expected);
	});
});

it('copies with Shift or Ctrl held and moves otherwise', () => {
	expect([dropEffectFor({ shiftKey: true }), dropEffectFor({ ctrlKey: true }), dropEffectFor({})]).toEqual(['copy', 'copy', 'move']);
});

describe('FileDropArea', () => {
	it('warns about three photos over a single-file area and still hands all three over on drop', async () => {
		const ondrop = vi.fn();
		render(FileDropArea, { ondrop, label: 'Cover' });
		const area = screen.getByRole('region', { name: 'Cover' });
		const files = [photo('a.jpg'), photo('b.jpg'), photo('c.jpg')];
		await fireEvent.dragEnter(area, { dataTransfer: transfer(files) });
		expect(screen.getByText('You can only upload one file at a time.')).toBeInTheDocument();
		expect(fileDrag.isDraggingFiles).toBe(true);
		await fireEvent.drop(area, { dataTransfer: transfer(files) });
		expect(ondrop.mock.calls[0][0]).toEqual(files);
		expect(screen.queryByText('You can only upload one file at a time.')).toBeNull();
		expect(fileDrag.isDraggingFiles).toBe(false);
	});

	it('counts what a multi-file area takes and leaves out what it refuses', async () => {
		const ondrop = vi.fn();
		render(FileDropArea, { ondrop, allowMultiple: true, allowVideo: true, label: 'Board' });
		const area = screen.getByRole('region', { name: 'Board' });
		const files = [photo('a.jpg'), photo('b.jpg'), new File(['x'], 'clip.mp4', { type: 'video/mp4' }), new File(['x'], 'notes.pdf', { type: 'application/pdf' })];
		await fireEvent.dragEnter(area, { dataTransfer: transfer(files) });
		expect(screen.getByRole('status')).toHaveTextContent(/Drop Files\s*2 Photos\s*1 Movie/);
		await fireEvent.drop(area, { dataTransfer: transfer(files) });
		expect(ondrop.mock.calls[0][0].map((file: File) => file.name)).toEqual(['a.jpg', 'b.jpg', 'clip.mp4']);
	});

	it('lets an in-app tile drag pass without ondropmediaasset, and takes it with one', async () => {
		const { unmount } = render(FileDropArea, { label: 'Plain' });
		const plain = screen.getByRole('region', { name: 'Plain' });
		const over = await fireEvent.dragOver(plain, { dataTransfer: transfer([], { 'application/x-media-asset': 'media-1' }) });
		expect(over).toBe(true);
		unmount();

		const ondropmediaasset = vi.fn();
		render(FileDropArea, { label: 'Taker', ondropmediaasset });
		const taker = screen.getByRole('region', { name: 'Taker' });
		expect(await fireEvent.dragOver(taker, { dataTransfer: transfer([], { 'application/x-media-asset': 'media-1' }) })).toBe(false);
		await fireEvent.drop(taker, { dataTransfer: transfer([], { 'application/x-media-asset': 'media-1' }) });
		expect(ondropmediaasset).toHaveBeenCalledWith('media-1', false);
	});
});

describe('fileDropHandler', () => {
	it('hands over the passing files and keeps the drag state per target', async () => {
		const node = document.createElement('div');
		document.body.append(node);
		const onDrop = vi.fn();
		const handler = fileDropHandler(node, { targetId: 'slot-1', targetPriority: 2, onDrop, allowVideo: false });
		await fireEvent.dragOver(node, { dataTransfer: transfer([photo('a.jpg')]) });
		expect([fileDrag.isDraggingFiles, fileDrag.targets['slot-1']]).toEqual([true, 2]);
		await fireEvent.drop(node, { dataTransfer: transfer([photo('a.jpg'), new File(['x'], 'm.mp4', { type: 'video/mp4' })]) });
		expect(onDrop.mock.calls[0][0].map((file: File) => file.name)).toEqual(['a.jpg']);
		expect(fileDrag.isDraggingFiles).toBe(false);
		handler.destroy();
		node.remove();
	});
});

describe('MediaAssetItem drag data', () => {
	it('hands over the largest rendition of service media, with markup built from the DOM', async () => {
		const media = {
			id: 'media-1',
			filename: '"><script>x</script>.jpg',
			width: 4000,
			height: 3000,
			formats: { jpeg: { widths: [640, 1280], urls: { '640': 'https://cdn.test/640.jpg', '1280': 'https://cdn.test/1280.jpg' } } }
		};
		render(MediaAssetItem, { media });
		const image = screen.getByRole('img', { name: media.filename });
		expect(image.getAttribute('srcset')).toBe('https://cdn.test/640.jpg 640w, https://cdn.test/1280.jpg 1280w');
		const data = transfer([]);
		await fireEvent.dragStart(image.closest('[draggable]')!, { dataTransfer: data });
		expect(data.getData('application/x-media-asset')).toBe('media-1');
		expect(data.getData('text/uri-list')).toBe('https://cdn.test/1280.jpg');
		expect(data.getData('text/html')).not.toContain('<script>');
		expect(JSON.parse(data.getData('application/json'))).toMatchObject({ type: 'media-asset', id: 'media-1', width: 4000, url: 'https://cdn.test/1280.jpg' });
	});

	it('puts the file name as plain text when no address is known', async () => {
		render(MediaAssetItem, { media: { id: 'media-2', filename: 'harbour.jpg' } });
		const data = transfer([]);
		await fireEvent.dragStart(document.querySelector('[draggable]')!, { dataTransfer: data });
		expect([data.getData('text/plain'), data.getData('text/uri-list')]).toEqual(['harbour.jpg', '']);
	});
});
