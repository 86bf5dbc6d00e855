import { describe, expect, it } from 'vitest';
import { renderEmbed, renderHeadline, renderRichText } from './render-html';

describe('render helpers', () => {
	it('never return stored markup as it was stored', () => {
		expect(renderRichText('<p onclick="x()">a<script>b()</script></p>')).toBe('<p>a</p>');
		expect(renderHeadline('<h2 onclick="x()">Big <em>news</em></h2>')).toBe('Big news');
		expect(renderHeadline('<img src=x onerror=alert(1)>')).toBe('&lt;img src=x onerror=alert(1)&gt;');
	});

	it('render an embed only from a valid stored item', () => {
		expect(renderEmbed({ embedProvider: 'youtube', embedId: '"><script>' })).toBe('');
		expect(renderEmbed(null)).toBe('');
		expect(renderEmbed({ embedProvider: 'x', embedId: '12345', embedTitle: 'Post' })).toContain('data-iframe-url="https://platform.twitter.com/embed/Tweet.html?id=12345&amp;dnt=true"');
	});
});
