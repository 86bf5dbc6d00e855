// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { isInteractiveTarget, maySelect, slotControlAction } from './slot-selection';

describe('the selection control of a slot', () => {
	const target = (type: string, level = 0) => ({ slot: { id: 's1', type, level }, stackId: 'st1', blockId: 'b1', uid: 'u' });

	it.each([
		{ what: 'removing a filled slot empties it', event: 'remove', type: 'media', level: 0, name: 'slot.empty', payload: { stackId: 'st1', slotId: 's1' } },
		{ what: 'removing an empty slot of a gallery takes it out of the gallery', event: 'remove', type: 'empty', level: 1, name: 'slot.gallery-remove', payload: { stackId: 'st1', slotId: 's1' } },
		{ what: 'removing an empty slot of a block takes it out of the block', event: 'remove', type: 'empty', level: 0, name: 'block.remove-slot', payload: { stackId: 'st1', blockId: 'b1', slotId: 's1' } },
		{ what: 'backward moves by -1', event: 'backward', type: 'media', level: 1, name: 'slot.gallery-move', payload: { stackId: 'st1', slotId: 's1', direction: -1 } },
		{ what: 'forward moves by 1', event: 'forward', type: 'media', level: 1, name: 'slot.gallery-move', payload: { stackId: 'st1', slotId: 's1', direction: 1 } }
	] as const)('$what', ({ event, type, level, name, payload }) => {
		expect(slotControlAction(event, target(type, level))).toEqual({ name, uid: 'u', payload });
	});
});

describe('selecting a slot by click', () => {
	it.each([
		['<button>x</button>', true],
		['<a href="#">x</a>', true],
		['<div contenteditable="true"><p>x</p></div>', true],
		['<div role="button">x</div>', true],
		['<div class="slot-selection-bar"><span>x</span></div>', true],
		['<figure><img alt=""></figure>', false]
	])('%s belongs to itself: %s', (html, interactive) => {
		const host = document.createElement('div');
		host.innerHTML = html;
		const innermost = host.querySelector('p, span, img') ?? host.firstElementChild;
		expect(isInteractiveTarget(innermost)).toBe(interactive);
	});

	it('selects only a permitted, existing slot that is not uploading nor selected', () => {
		const open = { permitted: true, exists: true, uploading: false, selected: false };
		expect(maySelect(open)).toBe(true);
		for (const key of ['permitted', 'exists'] as const) expect(maySelect({ ...open, [key]: false })).toBe(false);
		for (const key of ['uploading', 'selected'] as const) expect(maySelect({ ...open, [key]: true })).toBe(false);
	});
});
