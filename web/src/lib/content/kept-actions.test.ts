import { describe, expect, it } from 'vitest';
import { maxKeptActions, readKeptActions, storedKeptActions, writeKeptActions, type KeptAction } from './kept-actions';

const known = (name: string) => name === 'slot.setText';

const edit = (id: string, changes: Record<string, unknown> = {}): KeptAction =>
	({
		id,
		uid: 'acc-ada',
		name: 'slot.setText',
		objectType: 'stack',
		objectId: 'story-1',
		payload: { stackId: 'story-1', slotId: 's1', text: '<p>Tide</p>' },
		senderId: 'sender-1',
		clientVersion: 3,
		...changes
	}) as KeptAction;

describe('kept edits read back from storage', () => {
	it('reads back what was written', () => {
		const written = [edit('a1'), edit('a2', { objectType: 'board', objectId: 'b1', payload: { boardId: 'b1' } })];
		expect(readKeptActions(writeKeptActions(written), known)).toEqual(written);
	});

	it.each([
		['nothing stored', null],
		['text that is not JSON', '[{"id":'],
		['JSON that is no list', JSON.stringify({ a1: edit('a1') })],
		['more text than any list of edits', JSON.stringify([edit('a1', { payload: { stackId: 'story-1', text: 'x'.repeat(5 * 1024 * 1024) } })])]
	])('reads no edit from %s', (_name, text) => {
		expect(readKeptActions(text, known)).toEqual([]);
	});

	it.each([
		['an entry that is no record', 'a1'],
		['no id', { ...edit('a1'), id: undefined }],
		['an id that is no text', edit('a1', { id: 7 })],
		['an id of 201 characters', edit('x'.repeat(201))],
		['a name the page does not know', edit('a1', { name: 'account.delete' })],
		['a subject that is neither a stack nor a board', edit('a1', { objectType: 'account' })],
		['a payload that names another stack', edit('a1', { payload: { stackId: 'story-2', text: 'x' } })],
		['a payload that is a list', edit('a1', { payload: ['x'] })],
		['a prototype key deep in the payload', edit('a1', { payload: JSON.parse('{"stackId":"story-1","nested":{"__proto__":{"polluted":true}}}') })],
		['a negative version', edit('a1', { clientVersion: -1 })],
		['a version that is no whole number', edit('a1', { clientVersion: 1.5 })],
		['no owner', edit('a1', { uid: '' })]
	])('drops %s and keeps the others', (_name, entry) => {
		const text = `[${JSON.stringify(edit('before'))},${JSON.stringify(entry)},${JSON.stringify(edit('after'))}]`;
		expect(readKeptActions(text, known).map((kept) => kept.id)).toEqual(['before', 'after']);
		expect(({} as Record<string, unknown>).polluted).toBeUndefined();
	});

	it('reads an id once, and at most the newest edits of a longer list', () => {
		expect(readKeptActions(JSON.stringify([edit('a1'), edit('a1', { clientVersion: 9 })]), known)).toEqual([edit('a1')]);
		const many = Array.from({ length: maxKeptActions + 2 }, (_, index) => edit(`a${index}`));
		const read = readKeptActions(JSON.stringify(many), known);
		expect(read).toHaveLength(maxKeptActions);
		expect(read[0].id).toBe('a2');
	});
});

describe('kept edits in web storage', () => {
	function storage() {
		const entries = new Map<string, string>();
		return { entries, getItem: (key: string) => entries.get(key) ?? null, setItem: (key: string, value: string) => void entries.set(key, value), removeItem: (key: string) => void entries.delete(key) };
	}

	it('keeps each account’s edits apart, replaces an edit kept again in place, and forgets the last one entirely', () => {
		const store = storage();
		let account: string | null = 'vl.unsaved-edits.acc-ada';
		const kept = storedKeptActions(store, () => account, known);
		kept.keep(edit('a1'));
		kept.keep(edit('a2'));
		kept.keep(edit('a1', { clientVersion: 4 }));
		expect(kept.list().map((action) => [action.id, action.clientVersion])).toEqual([
			['a1', 4],
			['a2', 3]
		]);
		account = 'vl.unsaved-edits.acc-grace';
		expect(kept.list()).toEqual([]);
		account = null;
		kept.keep(edit('nobody'));
		expect(kept.list()).toEqual([]);
		account = 'vl.unsaved-edits.acc-ada';
		kept.forget('a1');
		kept.forget('a2');
		expect(store.entries.size).toBe(0);
	});

	// Storage gives back what anyone with the page's storage wrote, not only what the fields saved.
	const subjectOf = (name: string) =>
		name.startsWith('board.') ? { objectType: 'board', objectId: 'b1', payload: { boardId: 'b1' } } : { objectType: 'stack', objectId: 'story-1', payload: { stackId: 'story-1' } };
	const openTag = '<img src=x onerror=alert(1)//';
	it.each([
		['a text slot’s link to a script address loses the address', 'slot.setText', {}, '<p><a href="javascript:alert(1)">Tide</a></p>', '<p><a target="_blank" rel="noopener noreferrer nofollow">Tide</a></p>'],
		['a text slot’s link to another host’s "//" address loses the address', 'slot.setText', {}, '<p>Tide <a href="//evil.example/x">here</a></p>', '<p>Tide <a target="_blank" rel="noopener noreferrer nofollow">here</a></p>'],
		['a text slot’s tag left open at its end loses the tag', 'slot.setText', {}, `Tide ${openTag}`, 'Tide '],
		['a block headline loses its script and handler', 'block.set-text-property', { property: 'headline' }, '<h2>Tide<script>x()</script> <strong onclick="x()">now</strong></h2>', '<h2>Tide <strong>now</strong></h2>'],
		['a block subheadline’s tag left open at its end loses the tag', 'block.set-text-property', { property: 'subheadline' }, `Tide ${openTag}`, 'Tide '],
		['a board note loses its script and handler', 'board.set-node-text', { id: 'n1' }, '<p>Tide<script>x()</script> <strong onclick="x()">now</strong></p>', '<p>Tide <strong>now</strong></p>'],
		['a board node’s tag left open at its end loses the tag', 'board.set-node-text', { id: 'n1' }, `Tide ${openTag}`, 'Tide '],
		['a board headline without markup keeps its ampersand', 'board.set-node-text', { id: 'n1' }, 'Sea & sky < 3', 'Sea & sky < 3'],
		['a block lead-in is plain text and stays as typed', 'block.set-text-property', { property: 'leadIn' }, 'a <b>bold</b> & c', 'a <b>bold</b> & c'],
		['a title is plain text and stays as typed', 'stack.set-title', {}, 'Tide <script>', 'Tide <script>'],
		['a gallery title without a tag keeps its ampersand', 'slot.setText', {}, 'Sea & sky', 'Sea & sky']
	])('sends again %s', (_name, name, payload, text, sent) => {
		const store = storage();
		const { payload: subject, ...where } = subjectOf(name);
		store.entries.set('key', JSON.stringify([edit('a1', { name, ...where, payload: { ...subject, ...payload, text } })]));
		const [replayed] = storedKeptActions(store, () => 'key', () => true).list();
		expect(replayed.payload).toEqual({ ...subject, ...payload, text: sent });
	});

	// Each text as typing it would have sent it: rich text as its field cleans it, plain text (a
	// board headline, like the lead-in and title above) as typed.
	it.each([
		[
			'an article’s title, lead-in and body lose their script, handler, script address and open tag',
			'slot.update-article',
			{
				slotId: 's1',
				headline: '<h1 onclick="x()">Harbour<script>x()</script></h1>',
				leadIn: '<p class="lead-in">A morning <a href="javascript:alert(1)">here</a></p>',
				text: `<p>Boats</p>${openTag}`,
				wordCount: 1
			},
			{
				slotId: 's1',
				headline: '<h1>Harbour</h1>',
				leadIn: '<p class="lead-in">A morning <a target="_blank" rel="noopener noreferrer nofollow">here</a></p>',
				text: '<p>Boats</p>',
				wordCount: 1
			}
		],
		[
			'a board note added loses its script and handler; a headline added, plain text, stays as typed',
			'board.add-items',
			{
				items: [
					{ id: 'n1', kind: 'note', text: `<p>Tide<script>x()</script> <strong onclick="x()">now</strong></p>${openTag}`, x: 0, y: 0 },
					{ id: 'n2', kind: 'headline', text: 'Sea & sky <b>now</b>', x: 0, y: 160 },
					{ id: 'm1' }
				]
			},
			{
				items: [
					{ id: 'n1', kind: 'note', text: '<p>Tide <strong>now</strong></p>', x: 0, y: 0 },
					{ id: 'n2', kind: 'headline', text: 'Sea & sky <b>now</b>', x: 0, y: 160 },
					{ id: 'm1' }
				]
			}
		],
		[
			'a board’s whole content: its notes, placed and unsorted, lose their script, handler and open tag; a headline stays as typed',
			'board.set-content',
			{
				content: {
					version: 1,
					items: {
						n1: { id: 'n1', kind: 'note', text: '<p>Tide<script>x()</script> <strong onclick="x()">now</strong></p>', x: 0, y: 0 },
						n2: { id: 'n2', kind: 'headline', text: 'Sea & sky <b>now</b>', x: 0, y: 160 }
					},
					unsorted: [{ id: 'n3', kind: 'note', text: `<p>Gulls</p>${openTag}` }, { id: 'm1', kind: 'media' }]
				}
			},
			{
				content: {
					version: 1,
					items: {
						n1: { id: 'n1', kind: 'note', text: '<p>Tide <strong>now</strong></p>', x: 0, y: 0 },
						n2: { id: 'n2', kind: 'headline', text: 'Sea & sky <b>now</b>', x: 0, y: 160 }
					},
					unsorted: [{ id: 'n3', kind: 'note', text: '<p>Gulls</p>' }, { id: 'm1', kind: 'media' }]
				}
			}
		],
		[
			'a board note moved to the unsorted list loses its tag left open',
			'board.add-unsorted',
			{ items: [{ id: 'n1', kind: 'note', text: `<p>Tide</p>${openTag}` }] },
			{ items: [{ id: 'n1', kind: 'note', text: '<p>Tide</p>' }] }
		]
	])('sends again every text of an edit as typing it would: %s', (_name, name, payload, sent) => {
		const store = storage();
		const { payload: subject, ...where } = subjectOf(name);
		store.entries.set('key', JSON.stringify([edit('a1', { name, ...where, payload: { ...subject, ...payload } })]));
		const [replayed] = storedKeptActions(store, () => 'key', () => true).list();
		expect(replayed.payload).toEqual({ ...subject, ...sent });
	});

	it('writes over a stored text it cannot read', () => {
		const store = storage();
		store.entries.set('key', 'not json');
		const kept = storedKeptActions(store, () => 'key', known);
		kept.keep(edit('a1'));
		expect(kept.list()).toEqual([edit('a1')]);
	});
});
