import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { sameTag } from './annotation-edits';
import { connectLibraryDesktop } from './desktop-port';
import { fakeDesktopPort, localItem } from './library-fakes.test-support';
import { LocalImportStore } from './local-import-store.svelte';

let store: LocalImportStore;
beforeEach(() => {
	connectLibraryDesktop(fakeDesktopPort());
	store = new LocalImportStore();
	store.addItems([localItem({ localId: 'a', status: 'ready', tags: ['Beach'] }), localItem({ localId: 'b', status: 'ready' })]);
});
afterEach(() => connectLibraryDesktop(null));

describe('edits', () => {
	it.each([
		['  Beach ', 'beach', true],
		['Social  Media', 'social media', true],
		['print', 'Print!', false]
	])('%j equals %j: %s', (left, right, equal) => {
		expect(sameTag(left, right)).toBe(equal);
	});

	it('adds, removes and toggles tags, putting the item to review', () => {
		const state = store.annotation;
		state.addTag({ localId: 'a' }, ' beach ');
		state.addTag({ localId: 'a' }, '  Sea   side ');
		state.removeTag({ localId: 'a' }, 9);
		expect(store.itemByLocalId('a')).toMatchObject({ tags: ['Beach', 'Sea side'], annotationStatus: 'needsReview', isDirty: true });
		state.toggleTag({ localId: 'a' }, 'BEACH');
		state.removeTag({ localId: 'a' }, 0);
		expect(store.itemByLocalId('a')!.tags).toEqual([]);
	});

	it('toggles rating and label, and replaces a caption range', () => {
		const state = store.annotation;
		state.setRating({ localId: 'b' }, 4);
		state.setRating({ localId: 'b' }, 4);
		state.toggleLabel({ localId: 'b' }, 'red');
		state.updateCaption({ localId: 'b' }, 'A red boat');
		state.replaceCaptionRange({ localId: 'b' }, { start: 2, end: 5, replacement: 'blue' });
		expect(store.itemByLocalId('b')).toMatchObject({ rating: null, labelColor: 'red', caption: 'A blue boat' });
	});

	it('an edit leaves an approved item approved', () => {
		store.annotation.updateItemStatus({ localId: 'a' }, 'confirmed');
		store.annotation.setRating({ localId: 'a' }, 5);
		expect(store.itemByLocalId('a')!.annotationStatus).toBe('confirmed');
	});
});

describe('bulk and context', () => {
	it('adds the draft tag to items lacking it and applies the non-empty fields', () => {
		const state = store.annotation;
		state.updateBulkDraft('tag', 'beach');
		state.addTagToItems(state.bulkTargets(), state.bulkDraft.tag);
		expect(store.items.map((item) => item.tags)).toEqual([['Beach'], ['beach']]);
		expect(state.bulkDraft.tag).toBe('');
		state.updateBulkDraft('credit', ' Ana ');
		state.applyBulkMetadata(state.bulkTargets());
		expect(store.items.map((item) => item.iptc)).toEqual([{ credit: 'Ana' }, { credit: 'Ana' }]);
	});

	it('keeps context per source and edits it', () => {
		const state = store.annotation;
		state.addContextMessage(' one ');
		state.addContextMessage('   ');
		state.addContextMessage('two');
		expect(state.contextText()).toBe('one\n\ntwo');
		state.updateContextMessage(state.contextMessages[0].id, '');
		expect(state.contextText()).toBe('two');
		state.replaceContext('  ');
		expect(state.contextMessages).toEqual([]);
	});
});

describe('undo follows its item through a rescan', () => {
	it('re-keys the entry to the successor and drops one without', () => {
		store.addItems([localItem({ localId: 'c', status: 'ready', size: 77 })]);
		const state = store.annotation;
		state.beginApproval({ localId: 'a' });
		state.completeApproval(store.itemByLocalId('a')!);
		state.beginApproval({ localId: 'c' });
		state.completeApproval(store.itemByLocalId('c')!);
		store.mergeItems([localItem({ localId: 'a2', filename: 'a.jpg', status: 'ready' })], ['src-1']);
		expect(state.undoStack.map((entry) => entry.item.localId)).toEqual(['a2']);
	});
});
