import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ArticleSaver, bodySaveDelayMs, headingSaveDelayMs, storyTitleContent, type ArticleFields, type ArticleSaveAction } from './article-save';

const empty: ArticleFields = { headline: 'H', leadIn: '', text: '', json: null, wordCount: 0, characterCount: 0 };

function saverWithLog() {
	const sent: ArticleSaveAction[] = [];
	const saver = new ArticleSaver(empty, () => ({ uid: 'u1', stackId: 's1', slotId: 'a1' }), (action) => sent.push(action));
	return { saver, sent };
}

describe('the article save timer', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('saves continuous typing once at 850 ms, and again only after the next keystroke', () => {
		const { saver, sent } = saverWithLog();
		for (let ms = 0; ms < 1200; ms += 100) {
			saver.change({ text: `<p>${'a'.repeat(ms / 100 + 1)}</p>` }, bodySaveDelayMs);
			vi.advanceTimersByTime(100);
		}
		// Keystrokes at 0..1100 ms: the first save fired at 850 ms with what was typed until then.
		expect(sent).toHaveLength(1);
		expect(sent[0].payload.text).toBe(`<p>${'a'.repeat(9)}</p>`);
		// The keystroke at 900 ms started the next timer, which fires at 1750 ms.
		vi.advanceTimersByTime(550);
		expect(sent).toHaveLength(2);
		expect(sent[1].payload.text).toBe(`<p>${'a'.repeat(12)}</p>`);
		vi.advanceTimersByTime(5000);
		expect(sent).toHaveLength(2);
	});

	it('saves a title and a body change together once at 500 ms', () => {
		const { saver, sent } = saverWithLog();
		saver.change({ headline: '<h1>New</h1>' }, headingSaveDelayMs);
		saver.change({ text: '<p>Body</p>', wordCount: 1, characterCount: 4 }, bodySaveDelayMs);
		vi.advanceTimersByTime(499);
		expect(sent).toHaveLength(0);
		vi.advanceTimersByTime(1);
		expect(sent).toEqual([
			{
				name: 'slot.update-article',
				uid: 'u1',
				payload: { stackId: 's1', slotId: 'a1', headline: '<h1>New</h1>', leadIn: '', text: '<p>Body</p>', json: null, wordCount: 1, characterCount: 4 }
			}
		]);
		vi.advanceTimersByTime(1000);
		expect(sent).toHaveLength(1);
	});

	it('flushes a pending save at once (the editor going away) and never twice', () => {
		const { saver, sent } = saverWithLog();
		saver.flush();
		expect(sent).toHaveLength(0);
		saver.change({ leadIn: '<p class="lead-in">Lead</p>' }, headingSaveDelayMs);
		saver.flush();
		expect(sent.map((action) => action.payload.leadIn)).toEqual(['<p class="lead-in">Lead</p>']);
		vi.advanceTimersByTime(1000);
		expect(sent).toHaveLength(1);
	});

	it('sends nothing without an article slot to save into', () => {
		const sent: ArticleSaveAction[] = [];
		const saver = new ArticleSaver(empty, () => ({ uid: 'u1', stackId: 's1', slotId: '' }), (action) => sent.push(action));
		saver.change({ text: '<p>x</p>' }, bodySaveDelayMs);
		vi.runAllTimers();
		expect(sent).toEqual([]);
	});
});

describe('the title of an article story', () => {
	it.each([
		['the headline when its text is the title (keeps bold)', '<h1><strong>Trip</strong> north</h1>', 'Trip north', '<h1><strong>Trip</strong> north</h1>'],
		['the title when the headline differs', '<h1>Old</h1>', 'New', 'New'],
		['the title without a headline', undefined, 'Trip', 'Trip'],
		['"Untitled" without either', undefined, '  ', 'Untitled']
	])('%s', (_name, headline, title, expected) => expect(storyTitleContent(headline, title)).toBe(expected));
});
