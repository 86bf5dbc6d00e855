// The proofreading notes as HTML: GitHub-flavoured Markdown through marked, with every
// way for the notes to put markup of their own into the page closed. Raw HTML (block
// or inline) is shown as text, a link shows only its text (its address is never used,
// so no "javascript:" link can exist), and an image shows its alternative text. Code
// keeps marked's own escaping. The notes come from a model that read the user's story,
// so anything the story says can come back here.

import { Marked, type Tokens } from 'marked';

const entities: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** &, <, >, " and ' as entities. */
export function escapeHtml(text: string): string {
	return text.replace(/[&<>"']/g, (char) => entities[char]);
}

const proofreadMarked = new Marked({
	gfm: true,
	async: false,
	renderer: {
		html({ text, block }: Tokens.HTML | Tokens.Tag) {
			const shown = escapeHtml(text);
			return block ? `<p>${shown.trimEnd()}</p>\n` : shown;
		},
		link({ tokens }: Tokens.Link) {
			return this.parser.parseInline(tokens);
		},
		image({ text, tokens }: Tokens.Image) {
			const alt = tokens ? this.parser.parseInline(tokens, this.parser.textRenderer) : text;
			return escapeHtml(alt);
		}
	}
});

/** The notes' Markdown as HTML that holds no markup of the notes' own. */
export function renderProofreadMarkdown(text: string): string {
	return proofreadMarked.parse(text, { async: false }) as string;
}
