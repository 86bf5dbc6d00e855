import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EmbedLinkField, embedLookupDelayMs, invalidEmbedText } from './embed-link';

describe('the embed URL field', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('looks up once, for the final text, when the text changes within 400 ms', async () => {
		const lookup = vi.fn(async () => ({ title: 'Found', thumbnailUrl: 'https://i.ytimg.com/vi/abcdefgh/hq.jpg' }));
		const field = new EmbedLinkField(lookup, () => {});
		field.input('https://youtu.be/abcdefg');
		vi.advanceTimersByTime(embedLookupDelayMs - 1);
		field.input('https://youtu.be/abcdefgh');
		vi.advanceTimersByTime(embedLookupDelayMs);
		await vi.runAllTimersAsync();
		expect(lookup.mock.calls).toEqual([['https://youtu.be/abcdefgh']]);
		expect(field.properties).toEqual({ embedProvider: 'youtube', embedId: 'abcdefgh', embedTitle: 'Found', embedThumbnailUrl: 'https://i.ytimg.com/vi/abcdefgh/hq.jpg' });
	});

	it('drops an answer for text the field no longer holds, and ignores failures', async () => {
		let answer: (value: { title: string }) => void = () => {};
		const field = new EmbedLinkField(() => new Promise((resolve) => (answer = resolve)), () => {});
		field.input('https://vimeo.com/123456');
		vi.advanceTimersByTime(embedLookupDelayMs);
		field.input('https://vimeo.com/1234567');
		answer({ title: 'Stale' });
		await vi.runAllTimersAsync();
		expect(field.state.lookup).toBeNull();

		const failing = new EmbedLinkField(() => Promise.reject(new Error('down')), () => {});
		failing.input('https://x.com/a/status/123456789');
		await vi.runAllTimersAsync();
		expect(failing.properties).toEqual({ embedProvider: 'x', embedId: '123456789' });
	});

	it.each([
		['empty text', '', null, false],
		['text that is not a provider link', 'https://example.com/watch', invalidEmbedText, false],
		['a look-alike host', 'https://youtube.com.evil.net/watch?v=abcdefgh', invalidEmbedText, false],
		['a provider link', 'instagram.com/p/Cabcde1/', null, true]
	])('%s', (_name, text, error, parsed) => {
		const lookup = vi.fn(async () => null);
		const field = new EmbedLinkField(lookup, () => {});
		field.input(text);
		vi.runAllTimers();
		expect(field.error).toBe(error);
		expect(field.properties !== null).toBe(parsed);
		expect(lookup).toHaveBeenCalledTimes(parsed ? 1 : 0);
	});
});
