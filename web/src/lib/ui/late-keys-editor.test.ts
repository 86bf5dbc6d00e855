import { describe, expect, it } from 'vitest';
import { Schema } from '@tiptap/pm/model';
import { history } from '@tiptap/pm/history';
import { EditorState, TextSelection } from '@tiptap/pm/state';
import { pastedIntoState, typedIntoState } from './late-keys-editor';

const schema = new Schema({
	nodes: {
		doc: { content: 'block+' },
		paragraph: { group: 'block', content: 'inline*' },
		text: { group: 'inline' }
	},
	marks: { strong: {} }
});

const key = (name: string, modifiers: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'isComposing', boolean>> = {}) => ({
	key: name,
	ctrlKey: false,
	metaKey: false,
	altKey: false,
	isComposing: false,
	...modifiers
});

/**
 * A document of paragraphs written as "Boats|" (caret) or "B[oat]s" (selection), paragraphs
 * split by "/", text between "*" bold; and the same notation read back from a state.
 */
function stateOf(text: string, withHistory = false): EditorState {
	const marker = text.search(/[|[]/);
	const paragraphs = text.split('/');
	let position = 0;
	let anchor = 0;
	let head = 0;
	const blocks = paragraphs.map((paragraph) => {
		position += 1;
		const inline = [];
		let bold = false;
		for (const part of paragraph.split(/(\*|\||\[|\])/)) {
			if (part === '*') bold = !bold;
			else if (part === '|' || part === '[') anchor = head = position;
			else if (part === ']') head = position;
			else if (part) {
				inline.push(schema.text(part, bold ? [schema.marks.strong.create()] : []));
				position += part.length;
			}
		}
		position += 1;
		return schema.nodes.paragraph.create(null, inline);
	});
	expect(marker).toBeGreaterThanOrEqual(0);
	const doc = schema.nodes.doc.create(null, blocks);
	return EditorState.create({ doc, selection: TextSelection.create(doc, anchor, head), plugins: withHistory ? [history()] : [] });
}

function textOf(state: EditorState): string {
	const { from, to } = state.selection;
	const markAt = (at: number) => (from === to ? (at === from ? '|' : '') : at === from ? '[' : at === to ? ']' : '');
	const paragraphs: string[] = [];
	state.doc.forEach((paragraph, offset) => {
		let text = '';
		let position = offset + 1;
		paragraph.forEach((child) => {
			const bold = child.marks.length > 0 ? '*' : '';
			text += bold;
			for (const character of child.text ?? '') {
				text += markAt(position) + character;
				position += character.length;
			}
			text += bold;
		});
		paragraphs.push(text + markAt(position));
	});
	return paragraphs.join('/');
}

describe('typedIntoState: a late key typed into a rich-text document at the caret it had', () => {
	it.each([
		['a letter at the caret, inside bold text', 'Boats *co|me*', key('x'), false, 'Boats *cox|me*'],
		['a letter over a selection', 'B[oat]s', key('e'), false, 'Be|s'],
		['Space', 'Boats|', key(' '), false, 'Boats |'],
		['a character outside the BMP', 'Gulls |', key('🐦'), false, 'Gulls 🐦|'],
		['Backspace before the caret', 'Boats|', key('Backspace'), false, 'Boat|'],
		['Backspace over a whole emoji', 'Gulls 🐦|', key('Backspace'), false, 'Gulls |'],
		['Backspace over a selection across paragraphs', 'Bo[ats/Ti]de', key('Backspace'), true, 'Bo|de'],
		['Delete after the caret', 'Bo|ats', key('Delete'), false, 'Bo|ts'],
		['Enter in a field of many lines splits the paragraph', 'Bo|ats', key('Enter'), true, 'Bo/|ats']
	])('%s', (_name, before, typed, multiline, after) => {
		const state = stateOf(before);
		const tr = typedIntoState(state, typed, multiline);
		expect(tr).not.toBeNull();
		expect(textOf(state.apply(tr!))).toBe(after);
	});

	it('keeps typing where the last key left the caret', () => {
		let state = stateOf('Bo|ats');
		for (const name of ['Enter', 'X', 'Y']) state = state.apply(typedIntoState(state, key(name), true)!);
		expect(textOf(state)).toBe('Bo/XY|ats');
	});

	it('undoes with Ctrl+Z what the keys before it typed, as the editor would', () => {
		let state = stateOf('Bo|ats', true);
		for (const name of ['X', 'Y']) state = state.apply(typedIntoState(state, key(name), true)!);
		expect(textOf(state)).toBe('BoXY|ats');
		state = state.apply(typedIntoState(state, key('z', { ctrlKey: true }), true)!);
		expect(textOf(state)).toBe('Bo|ats');
		expect(typedIntoState(stateOf('Bo|ats'), key('z', { ctrlKey: true }), true)).toBeNull();
	});

	it.each([
		['at the caret', 'Bo|ats', 'X Y', true, 'BoX Y|ats'],
		['a line break as a new paragraph', 'Bo|ats', 'X\r\nY', true, 'BoX/Y|ats'],
		['a line break as a space in a one-line field', 'Bo|ats', 'X\nY', false, 'BoX Y|ats']
	])('pastes text %s', (_name, before, pasted, multiline, after) => {
		expect(textOf(pastedIntoState(stateOf(before), pasted, multiline))).toBe(after);
	});

	it.each([
		['Enter in a one-line field', 'Tide|', key('Enter'), false],
		['Backspace at the start of a paragraph (no join)', 'Boats/|Tide', key('Backspace'), true],
		['Delete at the end of a paragraph', 'Boats|/Tide', key('Delete'), true],
		['a shortcut', 'Tide|', key('b', { ctrlKey: true }), false],
		['an arrow', 'Tide|', key('ArrowLeft'), false],
		['a key of an input method', 'Tide|', key('Process', { isComposing: true }), false]
	])('changes nothing for %s', (_name, before, typed, multiline) => {
		expect(typedIntoState(stateOf(before), typed, multiline)).toBeNull();
	});
});
