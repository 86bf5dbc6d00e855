import { describe, expect, it, vi } from 'vitest';
import type { ServiceRecord } from '$lib/api/records';
import { pasteIntoArticleStory, pasteOntoSelectedWords, pasteTexts } from './article-paste';

function recorder() {
	const shown: Array<[string, string]> = [];
	return {
		shown,
		toasts: {
			info: (message: string) => shown.push(['info', message]),
			success: (message: string) => shown.push(['success', message]),
			error: (message: string) => shown.push(['error', message])
		}
	};
}

const photo = (id: string): ServiceRecord => ({ id, type: 'image', formats: { jpeg: { widths: [800], urls: { '800': `https://cdn.test/${id}.jpg` } } } });

describe('pasting media into an article story', () => {
	it('inserts one full-width figure per usable photo and counts them', async () => {
		const { shown, toasts } = recorder();
		const insert = vi.fn();
		await pasteIntoArticleStory(['a', 'b', 'gone'], async () => [photo('a'), photo('b')], insert, toasts);
		expect(insert.mock.calls[0][0]).toEqual([
			{ mediaId: 'a', src: 'https://cdn.test/a.jpg', srcset: 'https://cdn.test/a.jpg 800w', alt: '', caption: '', size: 'full' },
			{ mediaId: 'b', src: 'https://cdn.test/b.jpg', srcset: 'https://cdn.test/b.jpg 800w', alt: '', caption: '', size: 'full' }
		]);
		expect(shown).toEqual([['success', 'Pasted 2 photo(s).']]);
	});

	it('inserts nothing and says so when nothing is usable', async () => {
		const { shown, toasts } = recorder();
		const insert = vi.fn();
		await pasteIntoArticleStory(['v'], async () => [], insert, toasts);
		expect(insert).not.toHaveBeenCalled();
		expect(shown).toEqual([['error', pasteTexts.nothingForArticle]]);
	});
});

describe('pasting media onto the words of an article slot', () => {
	it.each([
		['no selection: a hint, nothing attached', '', [photo('a')], [['info', pasteTexts.selectWords]], null, 0],
		['a blank selection counts as none', '   ', [photo('a')], [['info', pasteTexts.selectWords]], null, 0],
		['an unusable item cannot be attached', 'harbour', [], [['error', pasteTexts.cannotAttach]], null, 1],
		['the first item becomes the hover image', 'harbour', [photo('a')], [], 'a', 1]
	])('%s', async (_name, words, usable, toastsShown, hoverImage, attachCalls) => {
		const { shown, toasts } = recorder();
		const attach = vi.fn(async () => usable as ServiceRecord[]);
		const setHoverImage = vi.fn();
		await pasteOntoSelectedWords(['a', 'b'], words, attach, setHoverImage, toasts);
		expect(shown).toEqual(toastsShown);
		expect(attach).toHaveBeenCalledTimes(attachCalls);
		if (attachCalls) expect(attach).toHaveBeenCalledWith(['a']);
		expect(setHoverImage.mock.calls).toEqual(hoverImage ? [[hoverImage]] : []);
	});
});
