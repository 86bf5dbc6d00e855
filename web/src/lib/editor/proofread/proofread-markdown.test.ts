// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { escapeHtml, renderProofreadMarkdown } from './proofread-markdown';

/** The rendered HTML as a browser would build it, to ask what elements and attributes exist. */
function parsed(html: string): Document {
	return new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
}

const allAttributes = (doc: Document) => [...doc.body.querySelectorAll('*')].flatMap((element) => [...element.attributes].map((attribute) => `${element.tagName.toLowerCase()}[${attribute.name}]`));

describe('renderProofreadMarkdown', () => {
	it.each([
		['a script block', '<script>alert(1)</script>\n\nAfter.', '<script>alert(1)</script>', 'script'],
		['an inline image with onerror', 'See <img src=x onerror="alert(1)"> here.', '<img src=x onerror="alert(1)">', 'img'],
		['an inline tag inside emphasis', '**<b onclick="x()">bold</b>**', '<b onclick="x()">bold</b>', 'b'],
		['a block of raw HTML', '<div style="position:fixed">\n<iframe src="https://evil.example"></iframe>\n</div>', '<iframe src="https://evil.example"></iframe>', 'iframe'],
		['a javascript: link shows only its text', '[click me](javascript:alert(1))', 'click me', 'a'],
		['a reference link shows only its text', '[docs][1]\n\n[1]: https://example.com "t"', 'docs', 'a'],
		['an autolink shows only its text', 'Visit <https://example.com> now', 'https://example.com', 'a'],
		['an image shows its alternative text, escaped', '![<b>](x)', '<b>', 'img'],
		['an image alt with quotes', '![say "hi" & \'bye\'](https://example.com/p.png)', 'say "hi" & \'bye\'', 'img'],
		['a code fence keeps "<" as text', '```html\n<script>x</script>\na < b\n```', '<script>x</script>\na < b', 'script'],
		['inline code keeps "<" as text', 'Use `<img onerror=x>` carefully', '<img onerror=x>', 'img']
	])('%s is shown as text', (_name, markdown, shownText, forbiddenTag) => {
		const doc = parsed(renderProofreadMarkdown(markdown));
		expect(doc.body.textContent).toContain(shownText);
		expect(doc.body.querySelector(forbiddenTag)).toBeNull();
		expect(allAttributes(doc).filter((name) => /\[(on|href|src|style)/.test(name))).toEqual([]);
	});

	it('keeps the Markdown that proofreading notes use', () => {
		const doc = parsed(renderProofreadMarkdown('## Spelling\n\n- **harbour**, not *harbur*\n- `its` → `it\'s`\n\n> quoted\n\n| a | b |\n|---|---|\n| 1 | 2 |'));
		expect([...doc.body.children].map((element) => element.tagName.toLowerCase())).toEqual(['h2', 'ul', 'blockquote', 'table']);
		expect(doc.querySelector('strong')?.textContent).toBe('harbour');
		expect(doc.querySelector('em')?.textContent).toBe('harbur');
		expect(doc.querySelectorAll('code')).toHaveLength(2);
	});
});

describe('escapeHtml', () => {
	it('turns the five characters into entities and leaves the rest', () => {
		expect(escapeHtml(`<a href="x">Tom & 'Jerry'</a> ✓`)).toBe('&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt; ✓');
	});
});
