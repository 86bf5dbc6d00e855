import { describe, expect, it } from 'vitest';
import { pastedInto, typedInto } from './late-keys';

const key = (name: string, modifiers: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'isComposing', boolean>> = {}) => ({
	key: name,
	ctrlKey: false,
	metaKey: false,
	altKey: false,
	isComposing: false,
	...modifiers
});

// "|" marks the caret, "[…]" a selection.
const parse = (text: string) => {
	const start = text.search(/[|[]/);
	const end = text.includes('[') ? text.indexOf(']') - 1 : start;
	return { value: text.replace(/[|[\]]/g, ''), start, end };
};

describe('typedInto: a late key applied to the text it was typed into', () => {
	it.each([
		['a character at the caret', 'Hafen 5 bei Nac|', key('h'), false, 'Hafen 5 bei Nach|'],
		['a character over a selection', 'Hafen [5] bei', key('6'), false, 'Hafen 6| bei'],
		['a character outside the BMP', 'Gulls |', key('🐦'), false, 'Gulls 🐦|'],
		['Backspace before the caret', 'Nacht|', key('Backspace'), false, 'Nach|'],
		['Backspace over a whole emoji', 'Gulls 🐦|', key('Backspace'), false, 'Gulls |'],
		['Backspace over a selection', 'Ha[fen]', key('Backspace'), false, 'Ha|'],
		['Delete after the caret', 'Ha|fen', key('Delete'), false, 'Ha|en'],
		['Enter in a text area', 'Hafen|', key('Enter'), true, 'Hafen\n|']
	])('%s', (_name, before, typed, multiline, after) => {
		expect(typedInto(parse(before), typed, multiline)).toEqual(parse(after));
	});

	it.each([
		['Backspace at the start', '|Hafen', key('Backspace'), false],
		['Delete at the end', 'Hafen|', key('Delete'), false],
		['Enter in a one-line field', 'Hafen|', key('Enter'), false],
		['a shortcut', 'Hafen|', key('z', { ctrlKey: true }), false],
		['an arrow', 'Hafen|', key('ArrowLeft'), false],
		['a key of an input method', 'Hafen|', key('Process', { isComposing: true }), false]
	])('changes nothing for %s', (_name, before, typed, multiline) => {
		expect(typedInto(parse(before), typed, multiline)).toBeNull();
	});
});

describe('pastedInto: what a late Ctrl+V brought, at the selection the field had', () => {
	it.each([
		['at the caret', 'Hafen |bei', 'Nacht ', false, 'Hafen Nacht |bei'],
		['over a selection', 'Hafen [5] bei', '6', false, 'Hafen 6| bei'],
		['line breaks as spaces in a one-line field', 'Hafen|', '\r\nbei\nNacht', false, 'Hafen bei Nacht|'],
		['line breaks kept in a text area', 'Hafen|', '\r\nbei', true, 'Hafen\nbei|']
	])('%s', (_name, before, pasted, multiline, after) => {
		expect(pastedInto(parse(before), pasted, multiline)).toEqual(parse(after));
	});
});
