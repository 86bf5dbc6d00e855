import { describe, expect, it } from 'vitest';
import { photo, zine } from '../zine-fixtures.test-support';
import { keyPress } from './key-press.test-support';
import {
	canRedo,
	cropAxis,
	emptyRedo,
	finishedUploads,
	frameGuideHelp,
	historyKey,
	isRemoveKey,
	libraryFooter,
	pageCountWarning,
	pickerPosition,
	placementBadges,
	redoAfterUndo,
	redoStaleMessage,
	resolveSelection,
	stageStatus,
	takeRedo,
	textProblem,
	type EditorModes,
	type KeyPress
} from './editor-rules';

describe('layout picker position', () => {
	it.each([
		['under its button, right-aligned', { right: 600, bottom: 100 }, { x: 320, y: 108 }],
		['kept 8 px from the left', { right: 100, bottom: 100 }, { x: 8, y: 108 }],
		['kept inside the right edge', { right: 1300, bottom: 100 }, { x: 1024 - 288, y: 108 }],
		['lifted above the bottom', { right: 600, bottom: 700 }, { x: 320, y: 768 - 340 }],
		['never above the top', { right: 600, bottom: 100 }, { x: 320, y: 8 }, { width: 1024, height: 200 }]
	])('is %s', (_name, button, expected, view = { width: 1024, height: 768 }) => {
		expect(pickerPosition(button, view)).toEqual(expected);
	});
});

describe('crop axis', () => {
	it.each([
		[1.5, 1, 'cover', 'horizontal'],
		[1.0011, 1, 'cover', 'horizontal'],
		[1.001, 1, 'cover', null],
		[0.999, 1, 'cover', null],
		[0.998, 1, 'cover', 'vertical'],
		[1.5, 1, 'contain', 'vertical'],
		[0.5, 1, 'contain', 'horizontal'],
		[1, 1, 'contain', null]
	] as const)('photo %s in frame %s with %s → %s', (photoAspect, frameAspect, fit, axis) => {
		expect(cropAxis(photoAspect, frameAspect, fit)).toBe(axis);
	});
});

describe('selection resolution', () => {
	it('follows the page id and layout position through other edits', () => {
		const document = zine(8);
		const selection = { pageId: 'p3', position: 0, merged: false };
		expect(resolveSelection(document, selection)).toEqual({ page: 3, slot: 0 });
		// Pages moved: the same page, its new index.
		document.pages.splice(1, 0, document.pages.splice(3, 1)[0]);
		expect(resolveSelection(document, selection)).toEqual({ page: 1, slot: 0 });
		// Slot positions map a layout frame to its slot.
		document.pages[1] = { id: 'p3', layout: 'diptych', slots: [photo('a'), photo('b')], slotPositions: [1, 0] };
		expect(resolveSelection(document, { pageId: 'p3', position: 1, merged: false })).toEqual({ page: 1, slot: 0 });
	});

	it('vanishes when the page, its frame or its merge changed', () => {
		const document = zine(8);
		expect(resolveSelection(document, { pageId: 'gone', position: 0, merged: false })).toBeNull();
		expect(resolveSelection(document, { pageId: 'p3', position: 1, merged: false })).toBeNull();
		expect(resolveSelection(document, { pageId: 'p3', position: 0, merged: true })).toBeNull();
		document.pages[3].slots = [null];
		document.pages[4].slots = [null];
		document.merges['3'] = photo('m3');
		expect(resolveSelection(document, { pageId: 'p3', position: 0, merged: false })).toBeNull();
		expect(resolveSelection(document, { pageId: 'p4', position: 0, merged: false })).toBeNull();
		expect(resolveSelection(document, { pageId: 'p3', position: 0, merged: true })).toEqual({ page: 3, slot: 0 });
	});
});

describe('document-wide keys', () => {
	const idle: EditorModes = { dialogOpen: false, textEditing: false, saving: false, exporting: false, textSaving: false };
	const press = (fields: Partial<KeyPress>): KeyPress => keyPress({ ctrlKey: true, ...fields });

	it.each([
		['Ctrl+Z', press({}), idle, 'undo'],
		['Cmd+Shift+Z', press({ ctrlKey: false, metaKey: true, shiftKey: true, key: 'Z' }), idle, 'redo'],
		['Ctrl+Y', press({ key: 'y' }), idle, 'redo'],
		['Cmd+Y', press({ ctrlKey: false, metaKey: true, key: 'y' }), idle, null],
		['with Alt', press({ altKey: true }), idle, null],
		['in a field', press({ inField: true }), idle, null],
		['without a modifier', press({ ctrlKey: false }), idle, null],
		['with a dialog open', press({}), { ...idle, dialogOpen: true }, null],
		['while editing a text', press({}), { ...idle, textEditing: true }, null],
		['while saving', press({}), { ...idle, saving: true }, null]
	])('history: %s', (_name, key, modes, expected) => {
		expect(historyKey(key, modes)).toBe(expected);
	});

	it.each([
		['Linux x86_64', 'Drag to move. Ctrl disables snapping. Arrow keys nudge. Backspace removes this slot.'],
		['MacIntel', 'Drag to move. Cmd disables snapping. Arrow keys nudge. Backspace removes this slot.']
	])('the frame guides name the snapping key on %s', (platform, help) => {
		expect(frameGuideHelp(platform)).toBe(help);
	});

	it.each([
		['Backspace on the stage', press({ key: 'Backspace', ctrlKey: false }), idle, true],
		['Delete on the stage', press({ key: 'Delete', ctrlKey: false }), idle, true],
		['in a field (the font search)', press({ key: 'Backspace', ctrlKey: false, inField: true }), idle, false],
		['outside the stage', press({ key: 'Backspace', ctrlKey: false, inStage: false }), idle, false],
		['repeated', press({ key: 'Backspace', ctrlKey: false, repeat: true }), idle, false],
		['while composing', press({ key: 'Backspace', ctrlKey: false, isComposing: true }), idle, false],
		['with a modifier', press({ key: 'Backspace' }), idle, false],
		['while saving', press({ key: 'Backspace', ctrlKey: false }), { ...idle, saving: true }, false],
		['while a text saves', press({ key: 'Backspace', ctrlKey: false }), { ...idle, textSaving: true }, false],
		['while editing a text', press({ key: 'Backspace', ctrlKey: false }), { ...idle, textEditing: true }, true]
	])('remove: %s', (_name, key, modes, expected) => {
		expect(isRemoveKey(key, modes)).toBe(expected);
	});
});

describe('redo list', () => {
	it('collects undone documents while the version follows', () => {
		const v3 = zine(4);
		const v4 = zine(8);
		const v5 = zine(12);
		let list = redoAfterUndo(emptyRedo, v5, 5, v4, 6);
		list = redoAfterUndo(list, v4, 6, v3, 7);
		expect(list.documents).toEqual([v5, v4]);
		expect(canRedo(list, 7)).toBe(true);
		const { document, rest } = takeRedo(list, 7);
		expect(document).toEqual(v4);
		expect(rest).toEqual([v5]);
	});

	it('starts over for another version and empties after an undo that changed nothing', () => {
		const list = redoAfterUndo(emptyRedo, zine(8), 5, zine(4), 6);
		expect(redoAfterUndo(list, zine(12), 9, zine(4), 10).documents).toEqual([zine(12)]);
		expect(redoAfterUndo(list, zine(4), 6, zine(4), 7)).toEqual({ version: 7, documents: [] });
	});

	it('refuses a redo once another save changed the version', () => {
		const list = redoAfterUndo(emptyRedo, zine(8), 5, zine(4), 6);
		expect(canRedo(list, 7)).toBe(false);
		expect(() => takeRedo(list, 7)).toThrow(redoStaleMessage);
	});
});

describe('panel texts', () => {
	it('warns which pages a smaller count removes', () => {
		expect(pageCountWarning(8, 12)).toBe(
			'Saving will remove pages 8–11. Both covers stay. Photos return to your library, and Undo restores the removed pages.'
		);
		expect(pageCountWarning(12, 12)).toBeNull();
		expect(pageCountWarning(16, 12)).toBeNull();
	});

	it.each([
		[stageStatus(1, 0, 3), '1 photograph placed · Spread 1 of 3'],
		[stageStatus(0, 2, 3), '0 photographs placed · Spread 3 of 3'],
		[stageStatus(12, 1, 3), '12 photographs placed · Spread 2 of 3'],
		[libraryFooter(1, 1, 0), '1 photograph · 1 placed'],
		[libraryFooter(12, 4, 1), '12 photographs · 4 placed · 1 temporary file · saved for 30 days'],
		[libraryFooter(12, 4, 2), '12 photographs · 4 placed · 2 temporary files · saved for 30 days']
	])('counts in the right number: %s', (text, expected) => {
		expect(text).toBe(expected);
	});

	it('badges placed photos by page, and merged ones by their spread', () => {
		const document = zine(8);
		document.pages[3].slots = [null];
		document.pages[4].slots = [null];
		document.merges['3'] = photo('wide');
		const badges = placementBadges(document);
		expect(badges.get('m1')).toBe('p. 2');
		expect(badges.get('wide')).toBe('4–5');
		expect(badges.has('m3')).toBe(false);
	});
});

describe('finished uploads', () => {
	const draft = (id: string, status: string, mediaId?: string) => ({ id, uploadDraft: { status, mediaId } });

	it('takes only this editor’s converted uploads with a media id, each once', () => {
		const items = [
			draft('u-done', 'complete', 'm-done'),
			draft('u-stored', 'uploaded'),
			draft('u-converting', 'processing', 'm-early'),
			draft('u-no-media', 'complete'),
			draft('u-elsewhere', 'complete', 'm-elsewhere'),
			draft('u-handled', 'complete', 'm-handled'),
			{ id: 'u-bare' }
		];
		const started = new Set(['u-done', 'u-stored', 'u-converting', 'u-no-media', 'u-handled', 'u-bare']);
		expect(finishedUploads(items, started, new Set(['u-handled']))).toEqual([{ uploadId: 'u-done', mediaId: 'm-done' }]);
	});
});

describe('textProblem', () => {
	it.each([
		['a print font', { size: 11, lineHeight: 1.35, font: 'Inter' }, null],
		['an interface face, which the save would refuse', { size: 11, lineHeight: 1.35, font: 'Body Text Sans' }, 'Choose a Google Font for print.'],
		['an accent face in any letter case', { size: 11, lineHeight: 1.35, font: 'ACCENT Serif' }, 'Choose a Google Font for print.'],
		['a size out of range', { size: 80, lineHeight: 1.35, font: 'Inter' }, 'Choose a font size between 8 and 72 pt.'],
		['a line height out of range', { size: 11, lineHeight: 3.5, font: 'Inter' }, 'Choose a line height between 1 and 3.']
	])('%s', (_name, draft, problem) => {
		expect(textProblem(draft)).toBe(problem);
	});
});
