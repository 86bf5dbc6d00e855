// A zine page draws its texts as they will print, or says why it cannot: "Text does not
// fit" for an overflowing text, "Font unavailable · Edit text" when its face will not load
// (which opens the text). Replaced and low-resolution photos carry a warning button.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { zine } from '../zine-fixtures.test-support';
import type { ZineDocument } from '../zine-document';
import ZinePage from './ZinePage.svelte';
import type { PageText } from './page-text';

function noteZine(text: string): ZineDocument {
	const document = zine(4);
	document.pages[1] = { id: 'note', layout: 'note', slots: [], texts: [{ text, font: 'Inter', size: 11, lineHeight: 1.35, align: 'left', verticalAlign: 'top' }] };
	return document;
}

function show(document: ZineDocument, pageIndex: number, extra: Record<string, unknown> = {}) {
	const handlers = { ontextclick: vi.fn(), onwarning: vi.fn() };
	render(ZinePage, {
		document,
		pageIndex,
		mediaById: {},
		selectedSlot: null,
		editing: null,
		lowResolution: new Set<string>(),
		snap: true,
		onframeclick: vi.fn(),
		onframedrop: vi.fn(),
		onframecommit: vi.fn(),
		ondraft: vi.fn(),
		oncanceltext: vi.fn(),
		...handlers,
		...extra
	});
	return handlers;
}

describe('ZinePage texts', () => {
	it('draws the print layout’s lines at their places and says when the text does not fit', () => {
		const printedText = vi.fn((): PageText => ({ state: 'ready', overflow: true, size: 3.88, lines: [{ text: 'Low tide', x: 20, y: 40 }, { text: 'at six', x: 20, y: 45 }] }));
		show(noteZine('Low tide at six'), 1, { printedText });
		const lines = [...document.body.querySelectorAll('svg text')].map((line) => [line.textContent, line.getAttribute('x'), line.getAttribute('y')]);
		expect(lines).toEqual([
			['Low tide', '20', '40'],
			['at six', '20', '45']
		]);
		// The frame in millimetres: the note frame of an A4 page (148.5 × 210).
		expect(printedText).toHaveBeenCalledWith(expect.objectContaining({ text: 'Low tide at six' }), expect.objectContaining({ x: expect.closeTo(17.82, 2), w: expect.closeTo(112.86, 2) }));
		expect(screen.getByText('Text does not fit')).toBeInTheDocument();
	});

	it('says "Font unavailable · Edit text" instead of showing another face, and opens the text', async () => {
		const handlers = show(noteZine('Low tide'), 1, { printedText: (): PageText => ({ state: 'unavailable' }) });
		const button = screen.getByRole('button', { name: 'Text on page 2' });
		expect(button).toHaveTextContent('Font unavailable · Edit text');
		expect(document.body.querySelector('svg text')).toBeNull();
		await fireEvent.click(button);
		expect(handlers.ontextclick).toHaveBeenCalled();
	});
});

describe('ZinePage warnings', () => {
	it('puts a warning button on a replaced photo as on a low-resolution one', async () => {
		const media = { m1: { id: 'm1', filename: 'pier.jpg' }, m2: { id: 'm2', filename: 'nets.jpg' } };
		const handlers = show(zine(4), 1, { mediaById: media, replaced: new Set(['m1']) });
		await fireEvent.click(screen.getByRole('button', { name: 'Temporary replacement: pier.jpg' }));
		expect(handlers.onwarning).toHaveBeenCalledWith('m1');
	});
});
