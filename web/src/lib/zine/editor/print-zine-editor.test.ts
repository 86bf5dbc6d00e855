// The print zine editor's model against the stand-in, loaded and saved as the page does
// it: the page's action engine runs each save locally with the real "stack.save-print-zine"
// class and sends it to the stand-in, which runs the same class on its own copy. Each
// command must leave the service's zine where the model shows it; refusals and stale
// edits end in the user's message with nothing saved. A Node test, not a component one:
// the stand-in's socket server does not start under jsdom.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fixtureIds, printZineFixture } from '../../../../stand-in/state';
import '../../api/local-actions';
import { disposeRealtimeClient } from '../../api/realtime';
import { storeReset } from '../../api/record-stores.svelte';
import { useStandIn } from '../../api/stand-in.test-support';
import { actionProcessor, waitForActionsToSettle } from '../../content/action-engine';
import type { Stack } from '../../content/content-types';
import { toasts } from '../../toasts/toasts.svelte';
import { zineFromDraft } from '../zine-blocks';
import type { ZineDocument, ZineText } from '../zine-document';
import { keyPress } from './key-press.test-support';
import { photoBoxes, textBoxes } from './page-view';
import { changedPageText, changedTextText, loadFailedText, PrintZineEditorModel, textNotSavedText, tooManyPagesText } from './print-zine-editor.svelte';

const session = useStandIn();
const zineId = fixtureIds.zine;
const [m0, m1, m2] = fixtureIds.media;
const notKey = { onGuides: false, onSelectedPhoto: false };
const press = (key: string, fields: { ctrlKey?: boolean } = {}) => keyPress({ key, ...fields });

/** The zine as the stand-in holds it. */
function serviceZine(): ZineDocument {
	const stack = session.standIn.state.collection('stack').get(zineId) as unknown as Stack;
	return zineFromDraft(stack.contentDraft, stack.properties)!;
}

/** The slots of each page, as media ids. */
const placed = (document: ZineDocument | null) => document?.pages.map((page) => page.slots.map((slot) => slot?.mediaId ?? null));
const errorTexts = () => toasts.toasts.filter((toast) => toast.type === 'error').map((toast) => toast.message);

/** Waits until every save went out and the model shows what the service holds. */
async function settled(model: PrintZineEditorModel): Promise<void> {
	await expect.poll(() => model.saving || actionProcessor.hasPendingActions()).toBe(false);
	expect(await waitForActionsToSettle()).toBe(true);
	expect(model.zine).toEqual(serviceZine());
}

let model: PrintZineEditorModel;
let stopHistory: () => void;

async function open(): Promise<PrintZineEditorModel> {
	model = new PrintZineEditorModel(zineId, { uid: fixtureIds.ada, focusTarget: new EventTarget() });
	stopHistory = model.watchHistory();
	await model.load(null);
	expect(model.loadError).toBe('');
	expect(model.loaded).toBe(true);
	return model;
}

const photoBox = (page: number, slot: number) => photoBoxes(model.zine!, page)[slot];

beforeEach(async () => {
	storeReset();
	toasts.reset();
	actionProcessor.resetActionSessions();
	await session.control.seed({ stack: [printZineFixture()] });
});

afterEach(() => {
	stopHistory?.();
	model?.close();
	disposeRealtimeClient();
});

describe('opening', () => {
	it('shows the stored zine, its library and the cover spread', async () => {
		await open();
		expect(model.zine).toEqual(serviceZine());
		expect(model.title).toBe('Harbour mornings');
		expect(model.libraryIds).toEqual([m0, m1, m2]);
		expect(model.spreads).toEqual([[null, 0], [1, 2], [3, null]]);
		expect(model.spread).toEqual([null, 0]);
		expect(model.busy).toBe(false);
	});

	it('starts a zine without pages with its first sheet, the title on the cover', async () => {
		const fixture = printZineFixture();
		const draft = fixture.contentDraft as Stack['contentDraft'];
		await session.control.seed({ stack: [{ ...fixture, contentDraft: { title: draft.title, blocks: [], mediaIds: draft.mediaIds, detachedMediaIds: [] } }] });
		await open();
		expect(model.zine).toBeNull();
		expect(model.readError).toBe('');
		model.startPages();
		await settled(model);
		expect(model.zine!.pages.map((page) => page.layout)).toEqual(['cover', 'single', 'single', 'blank']);
		expect(model.zine!.pages[0].texts![0].text).toBe('Harbour mornings');
	});

	it.each([
		['a zine the service does not have', 'story-missing', undefined],
		['a load that fails', zineId, () => Promise.reject(new Error('offline'))]
	])('says so for %s', async (_what, stackId, load) => {
		model = new PrintZineEditorModel(stackId, { uid: fixtureIds.ada, load });
		await model.load(null);
		expect(model.loaded).toBe(false);
		expect(model.loadError).toBe(loadFailedText);
	});
});

describe('pages and spreads', () => {
	it('adds a sheet, moves a spread and takes the pages back to four in the settings', async () => {
		await open();
		model.addSheet();
		await settled(model);
		expect(model.pageCount).toBe(8);
		const inside = model.zine!.pages.slice(1, 7).map((page) => page.id);

		await model.moveSpread(0, 2);
		await settled(model);
		expect(model.zine!.pages.slice(1, 7).map((page) => page.id)).toEqual([...inside.slice(2, 6), ...inside.slice(0, 2)]);
		expect(model.spreadIndex).toBe(3);
		expect(model.announcement).toBe('Spread moved to position 3.');

		model.openDialog('settings');
		expect(model.settingsForm).toEqual({ margin: 10, pageCount: 8, pageNumbers: true });
		model.settingsForm.pageCount = 4;
		model.settingsForm.margin = 5;
		await model.saveSettings();
		await settled(model);
		expect(model.dialog).toBeNull();
		expect(model.pageCount).toBe(4);
		expect(model.zine!.margin).toBe(5);
		// The spread shown stays inside the shorter zine.
		expect(model.spreadIndex).toBe(2);
	});

	it('refuses a sheet past 80 pages and saves nothing', async () => {
		await open();
		model.openDialog('settings');
		model.settingsForm.pageCount = 80;
		await model.saveSettings();
		await settled(model);
		expect(model.pageCount).toBe(80);
		model.addSheet();
		await settled(model);
		expect(model.pageCount).toBe(80);
		expect(errorTexts()).toEqual([tooManyPagesText]);
	});

	it('merges a spread into one photo frame and separates it again', async () => {
		await open();
		model.showSpread(1);
		model.merge(model.pageIdAt(1)!);
		await settled(model);
		expect(model.zine!.merges).toHaveProperty('1');
		model.separate(model.pageIdAt(1)!);
		await settled(model);
		expect(model.zine!.merges).toEqual({});
	});

	it('changes a page layout from the picker and returns the extra photo to the library', async () => {
		await open();
		model.openPicker('zine-p3', { right: 500, bottom: 100 }, { width: 1200, height: 800 });
		expect(model.picker).toMatchObject({ pageId: 'zine-p3' });
		await model.chooseLayout('blank');
		await settled(model);
		expect(model.picker).toBeNull();
		expect(model.zine!.pages[2].layout).toBe('blank');
		expect(placed(model.zine)![2]).toEqual([]);
		expect(toasts.toasts.map((toast) => toast.message)).toContain('1 photo returned to your library.');
	});
});

describe('photos and the selection', () => {
	it('places a chosen library photo in the frame clicked next, and removes that frame with the remove key', async () => {
		await open();
		model.showSpread(1);
		model.chooseLibraryPhoto(m2);
		expect(model.chosen).toBe(m2);
		expect(model.hint).toBe('Choose a frame for your photograph.');
		model.clickFrame(2, photoBox(2, 1));
		expect(model.chosen).toBeNull();
		await settled(model);
		expect(placed(model.zine)![2]).toEqual([m1, m2]);
		expect(model.targetPhoto?.mediaId).toBe(m2);

		// Delete on the page (not on the selected frame) is not the editor's; on the frame it removes the photo.
		expect(model.keyPressed(press('Delete'), notKey)).toBeNull();
		expect(model.keyPressed(press('Delete'), { onGuides: false, onSelectedPhoto: true })).toBe('remove');
		await settled(model);
		// The frame goes with its photo ("Backspace removes this slot"); the photo stays in the library.
		expect(placed(model.zine)![2]).toEqual([m1]);
		expect(model.libraryIds).toContain(m2);
		expect(model.selection).toBeNull();
	});

	it('puts a photo dropped or clicked in the library into the selected empty frame, and ignores a photo from elsewhere', async () => {
		await open();
		model.dropOnFrame(2, photoBox(2, 1), 'media-not-in-this-zine');
		expect(model.selection).toBeNull();
		model.clickFrame(2, photoBox(2, 1));
		model.chooseLibraryPhoto(m2);
		await settled(model);
		expect(placed(model.zine)![2]).toEqual([m1, m2]);
		model.dropOnFrame(1, photoBox(1, 0), m2);
		await settled(model);
		expect(placed(model.zine)![1]).toEqual([m2]);
		model.dropBack(m2);
		await settled(model);
		expect(placed(model.zine)!.flat().filter((id) => id === m2)).toEqual([]);
	});

	it('switches fit, crops and resets a moved frame of the selected photo', async () => {
		await open();
		model.clickFrame(1, photoBox(1, 0));
		model.toggleFit();
		await settled(model);
		expect(model.targetPhoto).toMatchObject({ mediaId: m0, fit: 'contain' });
		model.commitFrame(1, photoBox(1, 0), { x: 0.1, y: 0.1, w: 0.5, h: 0.5 });
		await settled(model);
		expect(model.targetPhoto?.frame).toEqual({ x: 0.1, y: 0.1, w: 0.5, h: 0.5 });
		model.openDialog('crop');
		expect(model.cropForm).toEqual({ x: 0.5, y: 0.5 });
		model.cropForm.x = 0.2;
		await model.keepCrop();
		await settled(model);
		expect(model.dialog).toBeNull();
		expect(model.targetPhoto).toMatchObject({ x: 0.2, y: 0.5 });
		model.resetFrame();
		await settled(model);
		expect(model.targetPhoto?.frame).toBeUndefined();
	});

	it('tells the user when the selected frame is gone and saves nothing', async () => {
		await open();
		model.clickFrame(2, photoBox(2, 1));
		// Another editor of the same zine (another tab's view of it) gives that page one frame.
		const other = new PrintZineEditorModel(zineId, { uid: fixtureIds.ada, focusTarget: new EventTarget() });
		await other.load(null);
		other.openPicker('zine-p3', { right: 0, bottom: 0 }, { width: 800, height: 600 });
		await other.chooseLayout('single');
		other.close();
		await settled(model);
		model.toggleFit();
		await settled(model);
		expect(errorTexts()).toEqual([changedPageText]);
		expect(serviceZine().pages[2].layout).toBe('single');
	});
});

describe('texts', () => {
	const coverTitle = () => textBoxes(model.zine!, 0)[0];

	it('saves an edited text when done, and keeps one that cannot print open with the reason', async () => {
		await open();
		await model.openText(0, coverTitle());
		expect(model.editing?.draft.text).toBe('Harbour mornings');
		expect(model.busy).toBe(true);
		model.setDraft({ ...model.editing!.draft, size: 4 });
		await model.commitText();
		expect(model.editing).not.toBeNull();
		expect(errorTexts()).toEqual(['Choose a font size between 8 and 72 pt.']);
		model.setDraft({ ...model.editing!.draft, size: 30, text: 'Harbour evenings' });
		await model.commitText();
		await settled(model);
		expect(model.editing).toBeNull();
		expect(model.zine!.pages[0].texts![0]).toMatchObject({ text: 'Harbour evenings', size: 30 });
	});

	it('refuses to overwrite a text that changed meanwhile and keeps the draft open', async () => {
		await open();
		await model.openText(0, coverTitle());
		model.setDraft({ ...model.editing!.draft, text: 'Mine' });
		const other = new PrintZineEditorModel(zineId, { uid: fixtureIds.ada, focusTarget: new EventTarget() });
		await other.load(null);
		await other.openText(0, textBoxes(other.zine!, 0)[0]);
		other.setDraft({ ...(other.editing!.draft as ZineText), text: 'Theirs' });
		await other.commitText();
		other.close();
		await model.commitText();
		expect(model.editing?.draft.text).toBe('Mine');
		expect(errorTexts()).toEqual([changedTextText]);
		expect(serviceZine().pages[0].texts![0].text).toBe('Theirs');
	});

	it('saves the edited text in place when asked, names it until it is on its way, and keeps typing during a save', async () => {
		await open();
		await model.openText(0, coverTitle());
		expect([model.textChanged, model.unsavedText()]).toEqual([false, null]);
		model.setDraft({ ...model.editing!.draft, text: 'Harbour evenings' });
		expect([model.textChanged, model.unsavedText()]).toEqual([true, textNotSavedText]);

		// Asked for what is typed (a quit, a reload, leaving): saved, and the text stays open.
		// Once the save is on its way the engine names it, so the text no longer does.
		const saving = model.saveEditedText();
		expect(model.unsavedText()).toBe(textNotSavedText);
		await expect.poll(() => model.unsavedText()).toBeNull();
		// Typed on while that save is on its way, then Done: the later keys are saved too.
		model.setDraft({ ...model.editing!.draft, text: 'Harbour evenings, boats' });
		expect(model.unsavedText()).toBe(textNotSavedText);
		const done = model.commitText();
		await saving;
		expect(model.editing?.draft.text).toBe('Harbour evenings, boats');
		expect(serviceZine().pages[0].texts![0].text).toBe('Harbour evenings');
		await done;
		await settled(model);
		expect(model.editing).toBeNull();
		expect([model.textChanged, model.unsavedText()]).toEqual([false, null]);
		expect(serviceZine().pages[0].texts![0].text).toBe('Harbour evenings, boats');
	});

	it('removes the edited text with the remove key on its handles', async () => {
		await open();
		await model.openText(0, coverTitle());
		expect(model.keyPressed(press('Backspace'), notKey)).toBeNull();
		expect(model.keyPressed(press('Backspace'), { onGuides: true, onSelectedPhoto: false })).toBe('remove');
		await settled(model);
		expect(model.editing).toBeNull();
		expect(model.zine!.pages[0].texts!.map((text) => text.text)).toEqual(['A small zine', 'Ada Lovelace']);
	});
});

describe('undo and redo', () => {
	it('undoes a save on the service, redoes it, and a new change ends the redo', async () => {
		await open();
		const first = serviceZine();
		model.addSheet();
		await settled(model);
		const added = serviceZine();
		await expect.poll(() => model.canUndo).toBe(true);
		expect(model.canRedo).toBe(false);

		expect(model.keyPressed(press('z', { ctrlKey: true }), notKey)).toBe('history');
		await expect.poll(() => model.pageCount).toBe(4);
		await settled(model);
		expect(serviceZine()).toEqual(first);
		expect(model.canRedo).toBe(true);

		await model.redo();
		await settled(model);
		expect(model.zine).toEqual(added);
		expect(model.canRedo).toBe(false);

		await model.undo();
		await settled(model);
		expect(model.canRedo).toBe(true);
		model.showSpread(1);
		model.merge(model.pageIdAt(1)!);
		await settled(model);
		expect(model.canRedo).toBe(false);
	});

	it('takes no undo while a text is open', async () => {
		await open();
		model.addSheet();
		await settled(model);
		await model.openText(0, textBoxes(model.zine!, 0)[0]);
		expect(model.keyPressed(press('z', { ctrlKey: true }), notKey)).toBeNull();
		await model.undo();
		await settled(model);
		expect(model.pageCount).toBe(8);
	});
});
