// Replaced and low-resolution photos on a zine page carry a warning button.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { zine } from '../zine-fixtures.test-support';
import type { ZineDocument } from '../zine-document';
import ZinePage from './ZinePage.svelte';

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

describe('ZinePage warnings', () => {
	it('puts a warning button on a replaced photo as on a low-resolution one', async () => {
		const media = { m1: { id: 'm1', filename: 'pier.jpg' }, m2: { id: 'm2', filename: 'nets.jpg' } };
		const handlers = show(zine(4), 1, { mediaById: media, replaced: new Set(['m1']) });
		await fireEvent.click(screen.getByRole('button', { name: 'Temporary replacement: pier.jpg' }));
		expect(handlers.onwarning).toHaveBeenCalledWith('m1');
	});
});
