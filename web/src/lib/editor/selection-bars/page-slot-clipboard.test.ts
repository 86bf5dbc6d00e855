// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { maxPageSlotChars, parsePageSlot, pastedMediaIds, serializePageSlot, shouldIgnoreClipboardEvent } from './page-slot-clipboard';

/** A clipboard text of exactly `length` characters, padded inside the slot's text. */
function textOfLength(length: number): string {
	const bare = serializePageSlot({ id: 'slot01', type: 'text', text: '' });
	return serializePageSlot({ id: 'slot01', type: 'text', text: 'a'.repeat(length - bare.length) });
}

describe('page slot clipboard text', () => {
	it('parses what it wrote, nested slots and properties included', () => {
		const slot = { id: 'list01', type: 'list', properties: { listKind: 'link-list' }, slots: [{ id: 'item01', type: 'text', level: 1, text: '<p>a</p>' }] };
		expect(parsePageSlot(serializePageSlot(slot))).toEqual(slot);
	});

	it.each([
		['exactly the limit', textOfLength(maxPageSlotChars), true],
		['one character over', textOfLength(maxPageSlotChars + 1), false],
		['version 2', JSON.stringify({ format: 'velmora/page-slot', version: 2, slot: { id: 'a' } }), false],
		['version as text', JSON.stringify({ format: 'velmora/page-slot', version: '1', slot: { id: 'a' } }), false],
		['another format', JSON.stringify({ format: 'velmora/media', version: 1, slot: { id: 'a' } }), false],
		['slot is an array', JSON.stringify({ format: 'velmora/page-slot', version: 1, slot: [] }), false],
		['slot is null', JSON.stringify({ format: 'velmora/page-slot', version: 1, slot: null }), false],
		['envelope is an array', JSON.stringify([{ format: 'velmora/page-slot', version: 1, slot: {} }]), false],
		['bad JSON', '{"format":"velmora/page-slot",', false],
		['plain words', 'hello', false]
	])('%s', (_what, text, isSlot) => {
		expect(parsePageSlot(text) !== null).toBe(isSlot);
	});

	it('collects media ids of the whole tree once each, and never below the nested level', () => {
		const slot = {
			id: 'g',
			primaryMediaId: 'm1',
			mediaIds: ['m1', 'm2'],
			slots: [
				{ id: 'c1', primaryMediaId: 'm3', mediaIds: ['m3'], slots: [{ id: 'deep', mediaIds: ['m9'] }] },
				{ id: 'c2', mediaIds: ['m2', 'm4', 7] },
				'junk'
			]
		};
		expect(pastedMediaIds(slot)).toEqual(['m1', 'm2', 'm3', 'm4']);
	});
});

describe('copy guard', () => {
	function eventOn(target: EventTarget, prevented = false): ClipboardEvent {
		const event = new Event('copy', { cancelable: true }) as ClipboardEvent;
		Object.defineProperty(event, 'target', { value: target });
		if (prevented) event.preventDefault();
		return event;
	}

	const noSelection = { isCollapsed: true, toString: () => '' } as Selection;

	it.each([
		['an input', '<input />', true],
		['a textarea', '<textarea></textarea>', true],
		['a select', '<select></select>', true],
		['inside contenteditable', '<div contenteditable="true"><p><b>x</b></p></div>', true],
		['inside a textbox role', '<div role="textbox"><span>x</span></div>', true],
		['contenteditable="false"', '<div contenteditable="false"><span>x</span></div>', false],
		['a plain slot', '<div data-slot-id="s"><span>x</span></div>', false]
	])('target %s', (_what, html, ignored) => {
		document.body.innerHTML = html;
		const deepest = document.body.querySelector('b, span') ?? document.body.firstElementChild!;
		expect(shouldIgnoreClipboardEvent(eventOn(deepest), noSelection)).toBe(ignored);
	});

	it('leaves the event alone when it was handled or text is selected', () => {
		document.body.innerHTML = '<div>slot</div>';
		const target = document.body.firstElementChild!;
		expect(shouldIgnoreClipboardEvent(eventOn(target, true), noSelection)).toBe(true);
		expect(shouldIgnoreClipboardEvent(eventOn(target), { isCollapsed: false, toString: () => 'slot' } as Selection)).toBe(true);
		expect(shouldIgnoreClipboardEvent(eventOn(target), noSelection)).toBe(false);
	});
});
