import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CarouselConflictError, type CarouselService, type StoredCarousel } from './client';
import { emptyCarousel, type CarouselDocument } from './document';
import { CarouselEditorState, CarouselNotSavedError, keepVisible } from './editor-state.svelte';
import { FixedMetricsContext, testFamilies } from './testing/fixed-metrics';

/** An in-memory service whose saves wait until the test lets them finish. */
function fakeService() {
	const puts: Array<{ expectedVersion: number; document: CarouselDocument; finish: (outcome?: Error) => void }> = [];
	let stored: StoredCarousel | null = null;
	let autoFinish = true;
	let failWith: Error | undefined;
	const service: CarouselService = {
		load: async () => stored,
		save: (_stackId, expectedVersion, document) =>
			new Promise((resolve, reject) => {
				const finish = (outcome?: Error) => {
					if (outcome) return reject(outcome);
					stored = { version: expectedVersion + 1, document };
					resolve(stored);
				};
				puts.push({ expectedVersion, document: structuredClone(document), finish });
				if (autoFinish) finish(failWith);
			}),
		createPlan: async () => { throw new Error('unused'); },
		getPlan: async () => { throw new Error('unused'); },
		waitForPlan: async () => { throw new Error('unused'); }
	};
	return {
		service,
		puts,
		hold: () => (autoFinish = false),
		failNextWith: (error: Error | undefined) => (failWith = error),
		setStored: (value: StoredCarousel) => (stored = value)
	};
}

function editor(fake = fakeService()) {
	const document = emptyCarousel();
	const state = new CarouselEditorState({ stackId: 'story-1', document, version: 3, service: fake.service });
	return { state, fake };
}

beforeEach(() => {
	vi.useFakeTimers();
});
afterEach(() => {
	vi.useRealTimers();
});

describe('autosave', () => {
	it('saves two quick edits with one PUT after 800 ms', async () => {
		const { state, fake } = editor();
		const id = state.addTextElement()!;
		await vi.advanceTimersByTimeAsync(500);
		state.updateElement(id, { x: 0.3 });
		expect(state.saveStatus).toBe('pending');
		await vi.advanceTimersByTimeAsync(799);
		expect(fake.puts).toHaveLength(0);
		await vi.advanceTimersByTimeAsync(1);
		expect(fake.puts).toHaveLength(1);
		expect(fake.puts[0].expectedVersion).toBe(3);
		expect(fake.puts[0].document.slides[0].elements[0].x).toBe(0.3);
		expect(state.saveStatus).toBe('saved');
		expect(state.version).toBe(4);
		expect(state.isDirty()).toBe(false);
	});

	it('an edit during a PUT leads to a second PUT with the new version', async () => {
		const { state, fake } = editor();
		fake.hold();
		const id = state.addTextElement()!;
		await vi.advanceTimersByTimeAsync(800);
		expect(state.saveStatus).toBe('saving');
		state.updateElement(id, { y: 0.6 });
		fake.puts[0].finish();
		await vi.advanceTimersByTimeAsync(0);
		expect(fake.puts).toHaveLength(2);
		expect(fake.puts[1].expectedVersion).toBe(4);
		expect(fake.puts[1].document.slides[0].elements[0].y).toBe(0.6);
		fake.puts[1].finish();
		await vi.advanceTimersByTimeAsync(1000);
		expect(fake.puts).toHaveLength(2);
		expect(state.saveStatus).toBe('saved');
	});

	it('a conflict stops autosaving until the user keeps one version', async () => {
		const { state, fake } = editor();
		fake.failNextWith(new CarouselConflictError());
		state.addTextElement();
		await vi.advanceTimersByTimeAsync(800);
		expect(state.saveStatus).toBe('conflict');
		expect(state.saveError).toBe('The carousel draft was changed elsewhere.');
		state.addSlide();
		await vi.advanceTimersByTimeAsync(5000);
		expect(fake.puts).toHaveLength(1);
		expect(await state.saveNow()).toBe(false);

		fake.failNextWith(undefined);
		fake.setStored({ version: 9, document: emptyCarousel() });
		expect(await state.overwriteRemote()).toBe(true);
		expect(fake.puts.at(-1)?.expectedVersion).toBe(9);
		expect(fake.puts.at(-1)?.document.slides).toHaveLength(2);
		expect(state.saveStatus).toBe('saved');
	});

	it('keeping the other version restores it without saving, the local one an undo away', async () => {
		const { state, fake } = editor();
		fake.failNextWith(new CarouselConflictError());
		state.addSlide();
		await vi.advanceTimersByTimeAsync(0);
		const remote = emptyCarousel();
		remote.slides[0].id = 'remote-slide';
		fake.setStored({ version: 7, document: remote });
		await state.reloadRemote();
		expect(state.document.slides.map((slide) => slide.id)).toEqual(['remote-slide']);
		expect(state.currentSlideId).toBe('remote-slide');
		expect(state.saveStatus).toBe('saved');
		await vi.advanceTimersByTimeAsync(2000);
		expect(fake.puts).toHaveLength(1);
		state.undo();
		expect(state.document.slides).toHaveLength(2);
	});

	it.each([
		['a failed save', new Error('Disk full'), 'The carousel could not be saved, so it was not exported: Disk full'],
		['a conflict', new CarouselConflictError(), 'This carousel was changed elsewhere. Choose which version to keep before exporting.']
	])('an export after %s is refused with the reason', async (_name, failure, message) => {
		const { state, fake } = editor();
		fake.failNextWith(failure);
		state.addTextElement();
		await expect(state.saveForExport()).rejects.toThrow(new CarouselNotSavedError(message));
		fake.failNextWith(undefined);
		if (failure instanceof CarouselConflictError) return;
		await expect(state.saveForExport()).resolves.toBeUndefined();
	});

	it('a failure other than a conflict reports an error and stays dirty', async () => {
		const { state, fake } = editor();
		fake.failNextWith(new Error(''));
		state.addTextElement();
		await vi.advanceTimersByTimeAsync(800);
		expect(state.saveStatus).toBe('error');
		expect(state.saveError).toBe('Saving failed');
		expect(state.isDirty()).toBe(true);
	});
});

describe('edits', () => {
	it('renumbers z-order after a removal and stacks new elements on top', () => {
		const { state } = editor();
		const a = state.addTextElement()!;
		const b = state.addImageElement('m1')!;
		const c = state.addTextElement()!;
		state.removeElement(a);
		expect([b, c].map((id) => state.findElement(id)!.element.zIndex)).toEqual([0, 1]);
		expect(state.nextElementZIndex()).toBe(2);
		state.setElementZOrder(c, 'backward');
		expect([b, c].map((id) => state.findElement(id)!.element.zIndex)).toEqual([1, 0]);
	});

	it('refuses edits of a locked element except unlocking it', () => {
		const { state } = editor();
		const id = state.addTextElement()!;
		state.updateElement(id, { locked: true });
		expect(state.updateElement(id, { x: 0.5 })).toBe(false);
		expect(state.nudgeElement(id, 1, 0)).toBe(false);
		expect(state.removeElement(id)).toBe(false);
		expect(state.updateElement(id, { locked: false, x: 0.5 })).toBe(false);
		expect(state.updateElement(id, { locked: false })).toBe(true);
		expect(state.removeElement(id)).toBe(true);
	});

	it('a run of nudges is one undo step and keeps the element on its slide', () => {
		const { state } = editor();
		const id = state.addTextElement()!;
		state.endGesture();
		for (let step = 0; step < 200; step++) state.nudgeElement(id, 1, 0, 10);
		const element = state.findElement(id)!.element;
		expect(element.x).toBeCloseTo(0.95);
		state.undo();
		expect(state.findElement(id)!.element.x).toBe(0.2);
	});

	it('keeps slide limits: never the last slide, at most 20', () => {
		const { state } = editor();
		expect(state.removeSlide(state.document.slides[0].id)).toBe(false);
		for (let index = 0; index < 25; index++) state.addSlide();
		expect(state.document.slides).toHaveLength(20);
		expect(state.duplicateSlide(state.document.slides[0].id)).toBe(false);
	});

	it.each([
		{ name: 'the next one', removed: 1, current: 2 },
		{ name: 'the one before, for the last slide', removed: 2, current: 1 }
	])('removing the current slide makes $name current', ({ removed, current }) => {
		const { state } = editor();
		state.addSlide();
		state.addSlide();
		const ids = state.document.slides.map((slide) => slide.id);
		state.selectSlide(ids[removed]);
		state.removeSlide(ids[removed]);
		expect(state.currentSlideId).toBe(ids[current]);
	});

	it('duplicates a slide after itself with new ids on top of the z-order', () => {
		const { state } = editor();
		const first = state.document.slides[0].id;
		state.addTextElement();
		state.addSlide();
		state.addTextElement();
		state.duplicateSlide(first);
		const [original, copy] = state.document.slides;
		expect(copy.elements[0].id).not.toBe(original.elements[0].id);
		expect(copy.elements[0].zIndex).toBe(2);
		expect(state.currentSlideId).toBe(copy.id);
	});

	it('a generated document replaces the present one, one undo step away, and is saved at once', async () => {
		const { state, fake } = editor();
		const before = state.document;
		const generated = emptyCarousel();
		generated.slides.push({ ...generated.slides[0], id: 'second' });
		state.replaceDocument(generated);
		await vi.advanceTimersByTimeAsync(0);
		expect(fake.puts).toHaveLength(1);
		expect(state.document.slides.map((slide) => slide.id)).toEqual([generated.slides[0].id, 'second']);
		state.undo();
		expect(state.document.slides.map((slide) => slide.id)).toEqual(before.slides.map((slide) => slide.id));
	});

	it('a photo layout replacing a storytelling carousel keeps nothing of its outline, branding or report', () => {
		const { state } = editor();
		const story: CarouselDocument = {
			...emptyCarousel(),
			editorial: { angle: 'The old angle', beats: [] },
			showEndBranding: false,
			composition: { engineVersion: 'old' } as CarouselDocument['composition']
		};
		state.replaceDocument(story);
		state.replaceDocument(emptyCarousel());
		expect(state.document).not.toHaveProperty('editorial');
		expect(state.document).not.toHaveProperty('showEndBranding');
		expect(state.document).not.toHaveProperty('composition');
		state.undo();
		expect(state.document.editorial?.angle).toBe('The old angle');
	});

	it('choosing fonts re-fits the texts to them', () => {
		const fake = fakeService();
		const state = new CarouselEditorState({
			stackId: 's', document: emptyCarousel(), version: 0, service: fake.service,
			measure: { context: new FixedMetricsContext(), families: () => testFamilies }
		});
		const id = state.addTextElement()!;
		state.updateElement(id, { text: 'Extraordinarily', width: 0.4 });
		state.updateTextStyle(id, { fontSize: 64 });
		state.setDesignFonts({ headline: 'inter', body: 'eb-garamond' });
		const text = state.findElement(id)!.element;
		expect(state.document.design.fonts).toEqual({ headline: 'inter', body: 'eb-garamond' });
		expect(text.type === 'text' && text.style.fontSize).toBe(52);
	});

	it.each([
		{ box: { x: 2, y: -3, width: 0.5, height: 0.5 }, expected: { x: 0.95, y: -0.45 } },
		{ box: { x: -1, y: 0.5, width: 0.02, height: 0.02 }, expected: { x: 0, y: 0.5 } }
	])('keepVisible($box)', ({ box, expected }) => {
		const kept = keepVisible(box);
		expect(kept.x).toBeCloseTo(expected.x);
		expect(kept.y).toBeCloseTo(expected.y);
	});
});
