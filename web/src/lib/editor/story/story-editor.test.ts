import { describe, expect, it, vi } from 'vitest';
import { blockMoves, edgeAnchor, selectableBlock, FactsSender, factInputs, newsletterLabel, pasteHitsBlockLimit, pasteInsertIndex, previewUrl, shownTab, zoomVariables } from './story-editor';

describe('edgeAnchor', () => {
	const box = { top: 0, left: 0, bottom: 100, right: 200 };
	it.each([
		[100, 5, 'before'],
		[3, 50, 'inside-before'],
		[100, 96, 'after'],
		[197, 50, 'inside-after'],
		// ties: top before left before bottom before right
		[10, 10, 'before'],
		[10, 90, 'inside-before'],
		[190, 90, 'after'],
		[150, 50, 'before'],
		[190, 50, 'inside-after']
	] as const)('(%i, %i) → %s', (x, y, anchor) => {
		expect(edgeAnchor(box, x, y)).toBe(anchor);
	});
	it('gives "after" and "inside-after" their ties over nothing earlier', () => {
		// bottom and right equally near, top and left farther: bottom wins.
		expect(edgeAnchor({ top: 0, left: 0, bottom: 100, right: 100 }, 90, 90)).toBe('after');
	});
});

describe('pasteInsertIndex', () => {
	it.each([
		[[100, 300, 900], 400, false, 2],
		[[100, 300, 900], 50, false, 0],
		[[100, 300, 900], 50, true, 1],
		[[100, 300, 900], 400, true, 2],
		[[], 400, false, 0]
	])('centres %j, middle %i, hero %s → %i', (centres, middle, hero, index) => {
		expect(pasteInsertIndex(centres, middle, hero)).toBe(index);
	});
});

describe('pasteHitsBlockLimit', () => {
	it.each([
		[['block.add', 'media.attach-media'], 60, true],
		[['block.add'], 59, false],
		[['media.attach-media'], 60, false],
		[['slot.gallery-create', 'media.attach-media'], 61, false],
		[[], 60, false]
	])('%j with %i blocks → %s', (names, count, refused) => {
		expect(pasteHitsBlockLimit(names.map((name) => ({ name })), count)).toBe(refused);
	});
});

describe('zoomVariables', () => {
	it.each([
		[{ mobileView: false, sidePanelOpen: false, uploadBarExpanded: false, windowWidth: 1000 }, ['1', '1', '0px']],
		[{ mobileView: false, sidePanelOpen: true, uploadBarExpanded: true, windowWidth: 1000 }, ['0.5', '0.5', '120px']],
		[{ mobileView: true, sidePanelOpen: true, uploadBarExpanded: false, windowWidth: 760 }, ['0.5', '1', '0px']],
		[{ mobileView: true, sidePanelOpen: false, uploadBarExpanded: false, windowWidth: 1520 }, ['0.25', '1', '0px']]
	])('%j', (input, [padding, text, offset]) => {
		expect(zoomVariables(input)).toEqual({ '--zoom-padding': padding, '--zoom-text': text, '--upload-bar-offset': offset });
	});
});

describe('facts', () => {
	it('always shows two inputs', () => {
		expect(factInputs(undefined)).toEqual(['', '']);
		expect(factInputs(['2024'])).toEqual(['2024', '']);
		expect(factInputs(['a', 'b', 'c'])).toEqual(['a', 'b']);
	});

	it('typed and blurred within 300 ms sends once, trimmed and without empty ones', () => {
		vi.useFakeTimers();
		try {
			const send = vi.fn();
			const sender = new FactsSender(send, ['', '']);
			sender.type(0, '  ');
			sender.type(1, ' Lisbon ');
			vi.advanceTimersByTime(200);
			sender.flush();
			vi.advanceTimersByTime(1000);
			expect(send.mock.calls).toEqual([[['Lisbon']]]);
			// Blurring again without a change sends nothing.
			sender.flush();
			expect(send).toHaveBeenCalledTimes(1);
		} finally {
			vi.useRealTimers();
		}
	});

	it('sends 300 ms after the last keystroke', () => {
		vi.useFakeTimers();
		try {
			const send = vi.fn();
			const sender = new FactsSender(send, ['2023', 'Porto']);
			sender.type(0, '2024');
			vi.advanceTimersByTime(299);
			sender.type(0, '2025');
			vi.advanceTimersByTime(299);
			expect(send).not.toHaveBeenCalled();
			vi.advanceTimersByTime(1);
			expect(send.mock.calls).toEqual([[['2025', 'Porto']]]);
			sender.type(1, 'Porto');
			vi.advanceTimersByTime(300);
			expect(send).toHaveBeenCalledTimes(1);
		} finally {
			vi.useRealTimers();
		}
	});
});

describe('side panel and block tools', () => {
	it.each([
		['Blocks', 1, 'Media', true],
		['Blocks', 0, 'Media', true],
		['Blocks', 2, 'Blocks', false],
		['Proofread', 1, 'Proofread', true]
	] as const)('%s with %i blocks shows %s', (active, count, tab, disabled) => {
		expect(shownTab(active, count)).toEqual({ tab, blocksDisabled: disabled });
	});

	it.each([
		['the hero', 0, 3, true, false, false],
		['the block after the hero', 1, 3, true, false, true],
		['the last of three after a hero', 2, 3, true, true, false],
		['a middle block after a hero', 2, 4, true, true, true],
		['the first of two without a hero', 0, 2, false, false, true],
		['the second of two without a hero', 1, 2, false, true, false],
		['a lone block', 0, 1, false, false, false]
	])('%s (%i of %i, hero first %s): backward %s, forward %s', (_name, index, count, heroFirst, backward, forward) => {
		expect(blockMoves(index, count, heroFirst)).toEqual({ backward, forward });
	});

	it.each([
		[0, 'hero', false],
		[0, 'grid', true],
		[1, 'grid', true]
	])('block %i of type %s is selectable: %s', (index, type, selectable) => {
		expect(selectableBlock(index, type)).toBe(selectable);
	});
});

describe('top-bar texts', () => {
	it('labels the newsletter by its sending time or its reach', () => {
		expect(newsletterLabel(null, 12)).toBe('Send Newsletter to 12 subscribers (Preview)...');
		expect(newsletterLabel(new Date(2024, 2, 5, 9, 7), 12)).toBe('Newsletter sent on 05. Mar at 09:07');
		expect(newsletterLabel('not a date', 0)).toBe('Send Newsletter to 0 subscribers (Preview)...');
	});

	it('previews the draft of the story address', () => {
		expect(previewUrl('https://ada.example/journal/winter?x=1')).toBe('https://ada.example/journal/winter?x=1&draft=1');
		expect(previewUrl(null)).toBeNull();
		expect(previewUrl('nonsense')).toBeNull();
		// The story's address comes from the service: only a web page is ever opened from it.
		for (const url of ['javascript:alert(1)', 'file:///etc/passwd', 'data:text/html,x', 'nimbra://auth/callback?auth_code=x']) expect(previewUrl(url)).toBeNull();
	});
});
