import { afterEach, describe, expect, it, vi } from 'vitest';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import { fixtureIds } from '../../../../stand-in/state';
import { CarouselEditorModel, fontsChangeFailedText, loadFailedText, type CarouselEditorInput, type CarouselEditorPlatform, type PointerInput } from './carousel-editor.svelte';
import { createCarouselService } from './client';
import { isTextElement, slideWidth, type CarouselElement } from './document';
import { CarouselNotSavedError } from './editor-state.svelte';
import { fontsFailedText } from './fonts';
import { FixedMetricsContext } from './testing/fixed-metrics';

const session = useStandIn();
const stackId = fixtureIds.story;
const photos = [
	{ id: 'harbour', width: 1800, height: 1000, name: 'harbour.jpg' },
	{ id: 'boats', width: 900, height: 1200, name: 'boats.jpg' },
	{ id: 'quay', width: 1500, height: 1000, name: 'quay.jpg' }
];
const apiBase = () => `${session.standIn.apiOrigin}/api`;
const authHeaders = () => ({ Authorization: `Bearer ${session.token}` });
/** The stored carousel, read back through the real client. */
const stored = () => createCarouselService({ apiBaseUrl: apiBase(), authHeaders }).load(stackId);
const carouselPuts = async () => (await session.control.requests('api')).filter((entry) => entry.method === 'PUT' && entry.path.endsWith('/instagram-carousel'));

let open: CarouselEditorModel[] = [];
afterEach(() => {
	for (const model of open) model.dispose();
	open = [];
});

/** Fonts that load (or the named families that fail), fixed text metrics, photos that load unless named. */
function testPlatform(options: { failingFonts?: string[]; failingImages?: string[] } = {}): CarouselEditorPlatform {
	return {
		loadFonts: async () => Object.fromEntries((options.failingFonts ?? []).map((family) => [family, false])),
		learnMediaSizes: async () => undefined,
		loadImage: async (url) => {
			if (options.failingImages?.some((id) => url.includes(id))) throw new Error('Image could not be loaded');
			return { source: {} as CanvasImageSource, width: 10, height: 10 };
		},
		measureContext: () => new FixedMetricsContext(),
		cssFontVariables: () => ({}),
		previewWidth: () => 0.4,
		exportPlatform: () => {
			throw new Error('not exported in these tests');
		}
	};
}

function editorModel(overrides: Partial<CarouselEditorInput> = {}, platform = testPlatform()) {
	const closed: Array<{ prepared: boolean }> = [];
	const brandColors: string[][] = [];
	const model = new CarouselEditorModel(
		{
			stack: { id: stackId, layout: 'article', title: 'Morning at the harbour', contentDraft: { title: 'Morning at the <b>harbour</b>', blocks: [], mediaIds: photos.map((photo) => photo.id) } },
			media: photos.map((photo) => ({ ...photo, type: 'image', isReady: true, url: `${session.standIn.apiOrigin}/api/carousel-photos/${photo.id}.png` })),
			publication: 'Harbour Notes',
			creator: 'Ada Lovelace',
			brandColors: ['#1d3557'],
			apiBaseUrl: apiBase(),
			authHeaders,
			onbrandcolorschange: async (colors) => void brandColors.push(colors),
			onclose: (result) => void closed.push(result),
			...overrides
		},
		platform
	);
	model.setViewportHeight(800);
	open.push(model);
	return { model, closed, brandColors };
}

/** An editor on a fresh direct layout of the given photos, one a slide, saved as version 1. */
async function editorOn(ids: string[] = ['harbour', 'quay'], overrides: Partial<CarouselEditorInput> = {}) {
	const made = editorModel(overrides);
	await made.model.open();
	await made.model.choose({ mode: 'images', mediaIds: ids, arrangement: 'per-slide', padding: false });
	return { ...made, editor: made.model.editor! };
}

const elementOf = (model: CarouselEditorModel, id: string) => model.editor!.findElement(id)!;
const pointer = (clientX: number, clientY: number, extra: Partial<PointerInput> = {}): PointerInput => ({ pointerId: 1, button: 0, clientX, clientY, ...extra });

/** Presses at (100, 100), moves in steps to the given offset in screen pixels, lets go. */
function drag(model: CarouselEditorModel, id: string, dx: number, dy: number, extra: Partial<PointerInput> = {}, kind: 'move' | 'resize' = 'move') {
	const start = model.beginGesture(id, kind, pointer(100, 100), 0);
	for (let step = 1; step <= 4; step++) model.moveGesture(pointer(100 + (dx * step) / 4, 100 + (dy * step) / 4, extra), 0);
	model.endGesture(1);
	return start;
}

describe('opening and closing', () => {
	it('names the story by its current title: the draft’s, as plain text', () => {
		const renamed = { id: stackId, layout: 'issue', title: 'Summer Trip', contentDraft: { title: 'Fish &#38; <b>Chips</b>', blocks: [], mediaIds: [] } };
		expect(editorModel({ stack: renamed }).model.storyTitle).toBe('Fish & Chips');
	});

	it('names each photo by its file name without bidirectional overrides', () => {
		const media = photos.map((photo) => ({ ...photo, type: 'image', isReady: true, name: photo.id === 'boats' ? spoofedName : photo.name }));
		expect(editorModel({ media }).model.photos.map((photo) => photo.name)).toEqual(['harbour.jpg', shownSpoofedName, 'quay.jpg']);
	});

	it('a story without a carousel opens the photo choice; cancelling it leaves unprepared', async () => {
		const { model, closed } = editorModel();
		await model.open();
		expect([model.screen, model.choosing]).toEqual(['selecting', true]);
		expect(model.photos.map((photo) => photo.name)).toEqual(['harbour.jpg', 'boats.jpg', 'quay.jpg']);
		expect(model.storyTitle).toBe('Morning at the harbour');
		model.cancelChoice();
		await vi.waitFor(() => expect(closed).toEqual([{ prepared: false }]));
	});

	it.each([
		{ name: 'a direct layout', editorial: false, mode: 'images' },
		{ name: 'a storytelling carousel', editorial: true, mode: 'storytelling' }
	])('a stored carousel ($name) opens in the editor in its mode, its photos the last choice', async ({ editorial, mode }) => {
		const first = await editorOn(['quay', 'harbour']);
		if (editorial) first.editor.mutate((document) => void (document.editorial = { angle: 'Mornings', beats: [] }));
		await first.editor.saveNow();

		const { model } = editorModel();
		await model.open();
		expect(model.screen).toBe('ready');
		expect(model.mode).toBe(mode);
		expect(model.lastChoice.mediaIds).toEqual(['quay', 'harbour']);
		expect(model.editor?.version).toBe(editorial ? 2 : 1);
		expect(model.fontsVersion).toBe(1);
	});

	it('a failed load shows why, and Try again loads again', async () => {
		await session.control.failNext({ origin: 'api', method: 'GET', pathPattern: '/instagram-carousel$', status: 500 });
		const { model } = editorModel();
		await model.open();
		expect([model.screen, model.errorText]).toEqual(['error', loadFailedText]);
		model.tryAgain();
		await vi.waitFor(() => expect(model.screen).toBe('selecting'));
	});

	it('closing saves the last edits first and reports a prepared carousel', async () => {
		const { model, editor, closed } = await editorOn();
		model.addText();
		expect(model.blocksUnload).toBe(true);
		await model.close();
		expect(closed).toEqual([{ prepared: true }]);
		expect((await stored())?.document.slides[0].elements.some(isTextElement)).toBe(true);
		expect(editor.isDirty()).toBe(false);
	});

	it('a failed save on closing keeps the editor open and asks; Retry save closes once the service takes it', async () => {
		const { model, closed } = await editorOn();
		await session.control.failNext({ origin: 'api', method: 'PUT', pathPattern: '/instagram-carousel$', status: 500, body: { error: { message: 'Disk full' } }, times: 0 });
		model.addText();
		await model.close();
		expect(model.unsavedOpen).toBe(true);
		expect(model.editor?.saveError).toBe('Disk full');
		expect(closed).toEqual([]);
		await model.retrySave();
		expect(model.unsavedOpen).toBe(true);

		await session.control.clearFailures();
		await model.retrySave();
		expect(model.unsavedOpen).toBe(false);
		expect(closed).toEqual([{ prepared: true }]);
	});

	it('Discard changes leaves without saving what the service refused', async () => {
		const { model, closed } = await editorOn();
		await session.control.failNext({ origin: 'api', method: 'PUT', pathPattern: '/instagram-carousel$', status: 500, times: 0 });
		model.addText();
		await model.close();
		model.discard();
		expect(closed).toEqual([{ prepared: true }]);
		expect((await stored())?.document.slides[0].elements.some(isTextElement)).toBe(false);
	});

	it('a conflict on closing neither closes nor asks: the conflict dialog decides', async () => {
		const { model, closed } = await editorOn();
		const other = await stored();
		await createCarouselService({ apiBaseUrl: apiBase(), authHeaders }).save(stackId, other!.version, other!.document);
		model.addText();
		await model.close();
		expect(model.editor?.saveStatus).toBe('conflict');
		expect([model.unsavedOpen, closed.length]).toEqual([false, 0]);
	});
});

describe('building from photos', () => {
	it('a direct layout is shown and saved at once as version 1', async () => {
		const { model } = await editorOn(['harbour', 'boats', 'quay']);
		expect(model.screen).toBe('ready');
		expect(model.document?.slides).toHaveLength(3);
		expect((await stored())?.version).toBe(1);
		expect(model.lastChoice.mediaIds).toEqual(['harbour', 'boats', 'quay']);
	});

	it('storytelling asks the planner for the chosen photos in order and saves the composed story', async () => {
		await session.control.carouselPlanScript({ statuses: ['ready'] });
		const { model } = editorModel();
		await model.open();
		await model.choose({ mode: 'storytelling', mediaIds: ['boats', 'harbour'], arrangement: 'continuous', padding: false });
		expect(model.screen).toBe('ready');
		expect(model.mode).toBe('storytelling');
		const roles = model.document!.slides.map((slide) => slide.role);
		expect([roles[0], roles.at(-1)]).toEqual(['cover', 'closing']);
		const plan = (await session.control.requests('api')).find((entry) => entry.method === 'POST' && entry.path.startsWith('/api/ai/instagram/plans'));
		expect((plan?.body as { selectedMediaIds: string[] }).selectedMediaIds).toEqual(['boats', 'harbour']);
		expect((await stored())?.document.editorial).toBeDefined();
	});

	it('storytelling over an open carousel offers an alternative: taken, the old one is an undo away; kept, nothing changes', async () => {
		await session.control.carouselPlanScript({ statuses: ['ready'] });
		const { model, editor } = await editorOn(['harbour', 'quay']);
		const before = editor.document.slides.map((slide) => slide.id);
		await model.choose({ mode: 'storytelling', mediaIds: ['harbour', 'quay'], arrangement: 'continuous', padding: false });
		expect(model.screen).toBe('ready');
		expect(model.alternative).not.toBeNull();
		model.keepCurrent();
		expect(editor.document.slides.map((slide) => slide.id)).toEqual(before);

		await model.choose({ mode: 'storytelling', mediaIds: ['harbour', 'quay'], arrangement: 'continuous', padding: false });
		model.acceptAlternative();
		expect(model.alternative).toBeNull();
		expect(editor.document.editorial).toBeDefined();
		editor.undo();
		expect(editor.document.slides.map((slide) => slide.id)).toEqual(before);
	});

	it.each([
		{ name: 'a failed plan', script: { statuses: ['failed'], errorCode: 'rate_limited' }, failingFonts: [], message: 'Too many carousel generations right now. Please try again in a few minutes.' },
		{ name: 'fonts that do not load', script: { statuses: ['ready'] }, failingFonts: ['Inter'], message: fontsFailedText(['Inter']) }
	])('$name: a first carousel shows the reason, an open one keeps its carousel and says why', async ({ script, failingFonts, message }) => {
		await session.control.carouselPlanScript(script);
		const fresh = editorModel({}, testPlatform({ failingFonts }));
		await fresh.model.open();
		await fresh.model.choose({ mode: 'storytelling', mediaIds: ['harbour'], arrangement: 'continuous', padding: false });
		expect([fresh.model.screen, fresh.model.errorText]).toEqual(['error', message]);
		fresh.model.tryAgain();
		expect([fresh.model.screen, fresh.model.choosing]).toEqual(['selecting', true]);

		const { editor } = await editorOn();
		const opened = editorModel({}, testPlatform({ failingFonts }));
		await opened.model.open();
		await opened.model.choose({ mode: 'storytelling', mediaIds: ['harbour'], arrangement: 'continuous', padding: false });
		expect([opened.model.screen, opened.model.alternativeError]).toEqual(['ready', message]);
		expect(opened.model.document?.slides).toHaveLength(editor.document.slides.length);
	});

	it('the photo choice offers the present photos again, in their order', async () => {
		const { model, editor } = await editorOn(['quay', 'harbour']);
		editor.reorderSlide(editor.document.slides[1].id, -1);
		model.openChoice();
		expect(model.choosing).toBe(true);
		expect(model.lastChoice.mediaIds).toEqual(['harbour', 'quay']);
	});
});

describe('slides', () => {
	it('adds a slide after the last one, whichever is current, and removes the last one', async () => {
		const { model, editor } = await editorOn(['harbour', 'boats', 'quay']);
		editor.selectSlide(editor.document.slides[0].id);
		model.addSlideAtEnd();
		const slides = editor.document.slides;
		expect(slides).toHaveLength(4);
		expect(model.currentSlide?.id).toBe(slides[3].id);
		expect(slides[3].elements).toEqual([]);
		model.removeLastSlide();
		expect(editor.document.slides.map((slide) => slide.id)).toEqual(slides.slice(0, 3).map((slide) => slide.id));
		expect(model.currentSlide?.id).toBe(slides[2].id);
	});

	it('keeps between one and twenty slides', async () => {
		const { model, editor } = await editorOn(['harbour']);
		model.removeLastSlide();
		expect(editor.document.slides).toHaveLength(1);
		for (let index = 0; index < 25; index++) model.addSlideAtEnd();
		expect(editor.document.slides).toHaveLength(20);
	});

	it('a slide change is saved at once, without the autosave delay', async () => {
		const { model } = await editorOn(['harbour']);
		const puts = (await carouselPuts()).length;
		model.addSlideAtEnd();
		await vi.waitFor(async () => expect((await stored())?.document.slides).toHaveLength(2));
		expect((await carouselPuts()).length).toBe(puts + 1);
	});

	it('the background goes on the current slide; a new colour is also kept for the account', async () => {
		const { model, editor, brandColors } = await editorOn(['harbour', 'quay']);
		editor.selectSlide(editor.document.slides[1].id);
		model.setBackground('dark');
		expect(editor.document.slides.map((slide) => slide.background.color)).toEqual(['paper', 'dark']);
		await model.addCustomColor('#E9C46A');
		expect(editor.document.slides[1].background.color).toBe('#e9c46a');
		expect(brandColors).toEqual([['#1d3557', '#e9c46a']]);
		await model.addCustomColor('url(x)');
		expect(editor.document.slides[1].background.color).toBe('#e9c46a');
	});
});

describe('elements: photos, selection and keys', () => {
	it('the picker adds a photo to the current slide or replaces the photo of an image', async () => {
		const { model, editor } = await editorOn(['harbour']);
		model.openPicker();
		model.pick('boats');
		expect(model.picker).toBeNull();
		const added = editor.selectedElementId!;
		expect(elementOf(model, added).element).toMatchObject({ type: 'image', mediaId: 'boats' });
		expect(model.useCounts.get('boats')).toBe(1);
		model.openPicker(added);
		model.pick('quay');
		expect(elementOf(model, added).element).toMatchObject({ mediaId: 'quay' });
		expect(model.useCounts.has('boats')).toBe(false);
	});

	it('an image whose photo is gone or fails to load shows as missing', async () => {
		const made = editorModel({}, testPlatform({ failingImages: ['quay'] }));
		await made.model.open();
		await made.model.choose({ mode: 'images', mediaIds: ['harbour', 'quay'], arrangement: 'per-slide', padding: false });
		const editor = made.model.editor!;
		made.model.loadImagesFor(editor.document);
		const [harbour, quay] = editor.document.slides.map((slide) => slide.elements[0]);
		await vi.waitFor(() => expect(made.model.isMissing(quay)).toBe(true));
		expect(made.model.images.has('harbour')).toBe(true);
		expect(made.model.isMissing(harbour)).toBe(false);
		expect(made.model.isMissing({ ...harbour, mediaId: 'gone' } as CarouselElement)).toBe(true);
	});

	it('Delete removes the selection, the arrows nudge it (Shift by ten), Command-Z undoes and Shift redoes', async () => {
		const { model, editor } = await editorOn(['harbour']);
		model.addText();
		const id = editor.selectedElementId!;
		const x = elementOf(model, id).element.x;
		expect(model.keydown({ key: 'ArrowRight', shiftKey: true })).toBe(true);
		expect(elementOf(model, id).element.x).toBeCloseTo(x + 100 / slideWidth);
		expect(model.keydown({ key: 'Delete' })).toBe(true);
		expect(editor.findElement(id)).toBeUndefined();
		expect(model.keydown({ key: 'z', metaKey: true })).toBe(true);
		expect(editor.findElement(id)).toBeDefined();
		expect(model.keydown({ key: 'Z', ctrlKey: true, shiftKey: true })).toBe(true);
		expect(editor.findElement(id)).toBeUndefined();
		expect(model.keydown({ key: 'ArrowLeft' })).toBe(false);
	});

	it.each([
		{ name: 'a text field', setup: () => undefined, key: { key: 'Delete', inField: true } },
		{ name: 'the text typed in place', setup: (model: CarouselEditorModel, id: string) => model.startEditing(id), key: { key: 'Delete' } },
		{ name: 'the export', setup: (model: CarouselEditorModel) => model.openExport(), key: { key: 'Delete' } },
		{ name: 'the photo choice', setup: (model: CarouselEditorModel) => model.openChoice(), key: { key: 'z', ctrlKey: true } }
	])('keys are left to $name', async ({ setup, key }) => {
		const { model, editor } = await editorOn(['harbour']);
		model.addText();
		const id = editor.selectedElementId!;
		setup(model, id);
		expect(model.keydown(key)).toBe(false);
		expect(editor.findElement(id)).toBeDefined();
	});

	it('Escape closes the picker, then the text style, then the settings, then drops the selection', async () => {
		const { model, editor } = await editorOn(['harbour']);
		model.addText();
		model.toggleSettings();
		model.toggleStyle();
		model.openPicker();
		const open = () => [model.picker !== null, model.styleOpen, model.settingsOpen, editor.selectedElementId !== null];
		const seen = [open()];
		for (let step = 0; step < 4; step++) {
			model.escape();
			seen.push(open());
		}
		expect(seen).toEqual([
			[true, true, true, true],
			[false, true, true, true],
			[false, false, true, true],
			[false, false, false, true],
			[false, false, false, false]
		]);
	});

	it('a press on the strip drops the selection, except while a text is typed', async () => {
		const { model, editor } = await editorOn(['harbour']);
		model.addText();
		const id = editor.selectedElementId!;
		model.startEditing(id);
		model.pressStrip();
		expect(editor.selectedElementId).toBe(id);
		model.stopEditing();
		model.pressStrip();
		expect(editor.selectedElementId).toBeNull();
	});
});

describe('text and style', () => {
	it('Enter opens a text for typing; what is typed is one undo step', async () => {
		const { model, editor } = await editorOn(['harbour']);
		model.addText();
		const id = editor.selectedElementId!;
		editor.endGesture();
		expect(model.keydown({ key: 'Enter' })).toBe(true);
		expect(editor.editingElementId).toBe(id);
		for (const text of ['H', 'Ha', 'Harbour']) model.editText(id, text);
		model.stopEditing();
		expect(editor.editingElementId).toBeNull();
		expect(model.textOf(id)).toBe('Harbour');
		editor.undo();
		expect(model.textOf(id)).toBe('Untitled');
	});

	it('images and locked texts do not open for typing', async () => {
		const { model, editor } = await editorOn(['harbour']);
		const image = editor.document.slides[0].elements[0].id;
		editor.selectElement(image);
		expect(model.keydown({ key: 'Enter' })).toBe(false);
		model.startEditing(image);
		model.addText();
		const text = editor.selectedElementId!;
		editor.updateElement(text, { locked: true });
		model.startEditing(text);
		expect(editor.editingElementId).toBeNull();
	});

	it('a text is added to the current slide; its size and font change, a size drag being one undo step', async () => {
		const { model, editor } = await editorOn(['harbour', 'quay']);
		editor.selectSlide(editor.document.slides[1].id);
		model.addText();
		const id = editor.selectedElementId!;
		expect(model.selected?.slideIndex).toBe(1);
		editor.endGesture();
		for (const fontSize of [50, 60, 72]) editor.updateTextStyle(id, { fontSize }, { coalesce: `size:${id}` });
		editor.endGesture();
		editor.updateTextStyle(id, { fontFamily: 'editorial-sans' });
		const style = () => {
			const element = elementOf(model, id).element;
			return isTextElement(element) ? [element.style.fontSize, element.style.fontFamily] : [];
		};
		expect(style()).toEqual([72, 'editorial-sans']);
		editor.undo();
		expect(style()).toEqual([72, 'editorial-serif']);
		editor.undo();
		expect(style()).toEqual([48, 'editorial-serif']);
	});

	it('new fonts are loaded before the carousel takes them; fonts that fail leave it as it was', async () => {
		const { model, editor } = await editorOn(['harbour']);
		const fonts = editor.document.design.fonts;
		await model.changeFonts({ headline: 'inter', body: 'eb-garamond' });
		expect([editor.document.design.fonts, model.fontError, model.fontsLoading]).toEqual([{ headline: 'inter', body: 'eb-garamond' }, null, false]);
		editor.undo();
		expect(editor.document.design.fonts).toEqual(fonts);
		await editor.saveNow();

		const failing = editorModel({}, testPlatform({ failingFonts: ['Inter'] }));
		await failing.model.open();
		await failing.model.changeFonts({ headline: 'inter', body: 'eb-garamond' });
		expect(failing.model.editor?.document.design.fonts).toEqual(fonts);
		expect(failing.model.fontError).toBe(fontsChangeFailedText);
	});
});

describe('pointer gestures', () => {
	/** A text on the first slide, selected, its left edge `fromEdge` slide pixels from the slide's. */
	async function textAt(fromEdge: number) {
		const made = await editorOn(['harbour', 'quay']);
		made.model.addText();
		const id = made.editor.selectedElementId!;
		made.editor.updateElement(id, { x: fromEdge / slideWidth });
		await made.editor.saveNow();
		return { ...made, id };
	}

	it('a drag near the slide edge snaps onto it; with Control it does not', async () => {
		const { model, id } = await textAt(60);
		const scale = model.scale;
		expect(drag(model, id, -(60 - 5) * scale, 0)).toBe('capture');
		expect(elementOf(model, id).element.x).toBe(0);
		drag(model, id, 30 * scale, 0, { ctrlKey: true });
		expect(elementOf(model, id).element.x).toBeCloseTo(30 / slideWidth, 3);
		expect(model.guides).toEqual({ x: null, y: null });
	});

	it('Shift keeps a drag on one axis, and a release saves at once', async () => {
		const { model, id } = await textAt(200);
		const scale = model.scale;
		const y = elementOf(model, id).element.y;
		const puts = (await carouselPuts()).length;
		drag(model, id, 100 * scale, 20 * scale, { shiftKey: true });
		expect(elementOf(model, id).element.y).toBe(y);
		expect(elementOf(model, id).element.x).toBeCloseTo(300 / slideWidth, 3);
		await vi.waitFor(async () => expect((await carouselPuts()).length).toBe(puts + 1));
	});

	it('a press that barely moves only selects', async () => {
		const { model, editor, id } = await textAt(200);
		editor.selectElement(null);
		drag(model, id, 2, 1);
		expect(elementOf(model, id).element.x).toBeCloseTo(200 / slideWidth);
		expect(editor.selectedElementId).toBe(id);
	});

	it('an element dropped with its centre over the next slide moves there, the slide becoming current', async () => {
		const { model, editor, id } = await textAt(200);
		drag(model, id, slideWidth * model.scale, 0, { ctrlKey: true });
		const found = elementOf(model, id);
		expect(found.slideIndex).toBe(1);
		expect(found.element.x).toBeCloseTo(200 / slideWidth, 2);
		expect(model.currentSlide?.id).toBe(editor.document.slides[1].id);
		editor.undo();
		expect(elementOf(model, id).slideIndex).toBe(0);
	});

	it('the handle resizes with snapping to the slide edge', async () => {
		const { model, id } = await textAt(0);
		const width = elementOf(model, id).element.width * slideWidth;
		drag(model, id, (slideWidth - width - 5) * model.scale, 0, {}, 'resize');
		expect(elementOf(model, id).element.width).toBeCloseTo(1);
	});

	it('a locked element is selected but not dragged; the strip scrolling under a drag moves it along', async () => {
		const { model, editor, id } = await textAt(200);
		editor.updateElement(id, { locked: true });
		editor.selectElement(null);
		expect(drag(model, id, 100, 0)).toBe('stop');
		expect(editor.selectedElementId).toBe(id);
		expect(elementOf(model, id).element.x).toBeCloseTo(200 / slideWidth);

		editor.updateElement(id, { locked: false });
		model.beginGesture(id, 'move', pointer(100, 100), 0);
		expect(model.moveGesture(pointer(110, 100, { ctrlKey: true }), 0)).toBe(true);
		expect(model.repeatGesture(40)).toBe(true);
		model.endGesture(1);
		expect(elementOf(model, id).element.x).toBeCloseTo((200 + 50 / model.scale) / slideWidth, 3);
		expect(model.repeatGesture(80)).toBe(false);
	});
});

describe('export', () => {
	it('lists the issues of the saved carousel', async () => {
		const { model } = await editorOn(['harbour']);
		model.addText();
		const issues = await model.prepareExport();
		expect(issues.filter((issue) => issue.type === 'missing-media')).toEqual([]);
		expect((await stored())?.document.slides[0].elements.some(isTextElement)).toBe(true);
		expect(model.slideNumberOf(model.document!.slides[0].id)).toBe(1);
	});

	it('is refused with the reason when the carousel cannot be saved', async () => {
		const { model } = await editorOn(['harbour']);
		await session.control.failNext({ origin: 'api', method: 'PUT', pathPattern: '/instagram-carousel$', status: 500, body: { error: { message: 'Disk full' } } });
		model.addText();
		await expect(model.prepareExport()).rejects.toThrow(new CarouselNotSavedError('The carousel could not be saved, so it was not exported: Disk full'));
	});
});
