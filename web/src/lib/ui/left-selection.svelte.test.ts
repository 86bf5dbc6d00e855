import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { dropLeftSelections } from './left-selection';

describe('dropLeftSelections', () => {
	let stop = () => {};
	beforeEach(() => {
		document.body.innerHTML =
			'<div contenteditable="true"><h1>Ada’s space</h1></div><p>Plain text</p><button>Publish</button><input aria-label="Name">';
		stop = dropLeftSelections(window);
	});
	afterEach(() => {
		stop();
		getSelection()?.removeAllRanges();
		document.body.innerHTML = '';
	});

	const selectIn = (selector: string) => {
		const range = document.createRange();
		range.selectNodeContents(document.querySelector(selector)!);
		range.collapse(false);
		getSelection()!.removeAllRanges();
		getSelection()!.addRange(range);
	};
	// The focus leaves the button pressed after the title was left (disabled, or gone) for
	// `next`, or for nothing, with `selected` holding the selection.
	const buttonLeft = async (selected: string, next: string | null) => {
		const button = document.querySelector('button')!;
		button.focus();
		if (next) (document.querySelector(next) as HTMLElement).focus();
		else button.blur();
		// jsdom drops the selection with the focus; the web view keeps it.
		selectIn(selected);
		button.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
		await Promise.resolve();
	};

	it.each([
		['in rich text, the focus gone to nothing', 'h1', null, 'dropped'],
		['in rich text, the focus gone to a field', 'h1', 'input', 'kept'],
		['in plain text, the focus gone to nothing', 'p', null, 'kept']
	])('a selection %s is %s', async (_, selected, next, outcome) => {
		await buttonLeft(selected, next);
		expect(getSelection()!.rangeCount).toBe(outcome === 'kept' ? 1 : 0);
	});
});
