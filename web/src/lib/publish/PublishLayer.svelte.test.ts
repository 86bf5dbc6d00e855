// The publish dialog's wiring: an estimate of 0 unticks the newsletter unless the
// scheduled publication already includes it, a picked time closes the time list, and a
// failed publish leaves the dialog editable with the service's message.

import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '$lib/ui/testing/web-animations';
import { setImageSources } from '$lib/links/links';
import { expectIsolatedName, spoofedName } from '$lib/ui/testing/shown-names';
import EmailPreview from './EmailPreview.svelte';
import { framedEmailHtml } from './email-frame';
import { publishClient } from './publish-client';
import PublishLayer from './PublishLayer.svelte';

vi.mock('./publish-client', async (original) => ({
	...(await original<typeof import('./publish-client')>()),
	publishClient: { publish: vi.fn(), newsletterCount: vi.fn(), newsletterPreview: vi.fn(), publicationCalendar: vi.fn() }
}));

const client = vi.mocked(publishClient);
const inAWeek = Date.now() + 7 * 86_400_000;
const story = { id: 'st1', stackId: 'sp1', layout: 'article', versionDraft: 4, newsletterStatus: 'pending', contentDraft: { title: 'Tide' } };

beforeEach(() => {
	client.newsletterCount.mockResolvedValue(0);
	client.publicationCalendar.mockResolvedValue([]);
});

afterEach(() => vi.clearAllMocks());

describe('PublishLayer', () => {
	it('keeps a newsletter that was scheduled with the story even when nobody would get it now', async () => {
		const scheduled = { ...story, publishedAt: inAWeek, newsletterStatus: 'scheduled', newsletterScheduledAt: inAWeek };
		render(PublishLayer, { stack: scheduled, onclose: vi.fn() });
		await screen.findByText('No subscribers yet. Add subscribers to send this story.');
		expect(screen.getByRole('checkbox', { name: 'Newsletter' })).toBeChecked();
		expect(screen.getByRole('button', { name: /^Schedule publication on / })).toBeEnabled();
		expect(screen.getByRole('button', { name: 'Now', pressed: false })).toBeInTheDocument();
	});

	it('unticks and locks the newsletter for an audience without subscribers; no destination disables publishing', async () => {
		const user = userEvent.setup();
		client.newsletterCount.mockImplementation(async (_id, visibility) => (visibility === 'public' ? 5 : 0));
		render(PublishLayer, { stack: story, onclose: vi.fn() });
		await screen.findByText(/≈ 5 recipients/);
		const newsletter = screen.getByRole('checkbox', { name: 'Newsletter' });
		await user.click(newsletter);
		await user.click(screen.getByRole('radio', { name: 'Paid Members' }));
		await screen.findByText('No subscribers yet. Add subscribers to send this story.');
		expect(newsletter).not.toBeChecked();
		expect(newsletter).toBeDisabled();
		await user.click(screen.getByRole('checkbox', { name: /Publish on your platform spaces/ }));
		expect(screen.getByRole('button', { name: 'Publish now' })).toBeDisabled();
		expect(client.newsletterCount.mock.calls.map((call) => call[1])).toEqual(['public', 'paid']);
	});

	it('closes the time list once a time is picked and schedules at that time', async () => {
		const user = userEvent.setup();
		render(PublishLayer, { stack: story, onclose: vi.fn() });
		const toggle = screen.getByRole('button', { name: 'Times' });
		await user.click(toggle);
		await user.click(screen.getByRole('button', { name: '14:30' }));
		expect(screen.queryByRole('listbox', { name: 'Times' })).toBeNull();
		expect(toggle).toHaveAttribute('aria-expanded', 'false');
		expect(toggle).toHaveFocus();
		expect(screen.getByRole('textbox', { name: 'Time' })).toHaveValue('14:30');
		expect(screen.getByRole('button', { name: /^Schedule publication on .* at 14:30$/ })).toBeInTheDocument();
	});

	it('shows the service message when publishing fails and stays editable', async () => {
		const user = userEvent.setup();
		client.newsletterCount.mockResolvedValue(2);
		client.publish.mockRejectedValueOnce(new Error('The story changed meanwhile.'));
		const onpublished = vi.fn();
		render(PublishLayer, { stack: story, onclose: vi.fn(), onpublished });
		await user.click(screen.getByRole('button', { name: 'Publish now' }));
		expect(await screen.findByRole('alert')).toHaveTextContent('The story changed meanwhile.');
		expect(client.publish).toHaveBeenCalledWith('st1', expect.objectContaining({ expectedVersion: 4, platform: { visibility: 'public' } }));
		expect(screen.getByRole('button', { name: 'Publish now' })).toBeEnabled();
		expect(onpublished).not.toHaveBeenCalled();
	});

	describe('shows the story’s title and the newsletter’s subject and sender without bidirectional overrides, isolated', () => {
		it.each([
			['the story in the heading', () => render(PublishLayer, { stack: { ...story, contentDraft: { title: `<b>${spoofedName}</b>` } }, onclose: vi.fn() })],
			['the subject and the sender of the newsletter’s preview', () => render(EmailPreview, { subject: spoofedName, senderName: spoofedName, html: '' })]
		])('%s', (_name, show) => {
			const { container } = show();
			expectIsolatedName(container);
		});
	});
});

describe('the newsletter preview frame', () => {
	afterEach(() => setImageSources([]));

	// The e-mail comes from the service as its author wrote it; an image, a font or a style
	// sheet on another host would be a read receipt for whoever put it there. The policy
	// counts only in the head, so it must come before anything the parser puts in the body.
	const tracked = '<p>Tide</p><img src="https://tracker.example/open.gif">';
	it.each([
		['a whole document', `<!DOCTYPE html><html><head><title>Tide</title></head><body>${tracked}</body></html>`, 'CSS1Compat'],
		['a doctype after HTML white space', `\t\n\f\r <!doctype html><html><body>${tracked}</body></html>`, 'CSS1Compat'],
		['a style sheet first in its head', '<!doctype html><head><style>p { background: url(https://tracker.example/bg.gif) }</style></head><p>Tide</p>', 'CSS1Compat'],
		['a fragment without a document around it', tracked, 'BackCompat'],
		['a no-break space before the doctype', `\u00a0<!doctype html>${tracked}`, 'BackCompat'],
		['a vertical tab before the doctype', `\u000b<!doctype html>${tracked}`, 'BackCompat'],
		['an ideographic space before the doctype', `\u3000<!doctype html>${tracked}`, 'BackCompat'],
		['a comment before the doctype', `<!-- sent by the service -->\n<!doctype html><html><body>${tracked}</body></html>`, 'BackCompat'],
		// "<!-->" is a whole comment: what follows it is the e-mail, up to the later doctype.
		['an empty comment before the doctype, and another comment and doctype later', `<!--><!doctype html>${tracked}<!-- --><!doctype html>`, 'BackCompat']
	])('lets %s load nothing but images from the page’s image hosts', (_name, html, mode) => {
		setImageSources(['http://127.0.0.1:*', 'https://*.cdninstagram.com']);
		render(EmailPreview, { subject: 'Tide', html });
		const frame = screen.getByTitle('Newsletter e-mail') as HTMLIFrameElement;
		const shown = new DOMParser().parseFromString(frame.getAttribute('srcdoc') ?? '', 'text/html');
		const policy = shown.head.firstElementChild;
		expect(policy?.getAttribute('http-equiv')).toBe('Content-Security-Policy');
		expect(policy?.getAttribute('content')).toBe("default-src 'none'; style-src 'unsafe-inline'; img-src data: http://127.0.0.1:* https://*.cdninstagram.com");
		expect(shown.compatMode).toBe(mode);
		expect(shown.body.querySelector('p')?.textContent).toBe('Tide');
	});

	// The policy refuses what a frame, an object or an embed would show, but the engine has
	// already opened a connection to its host by then: the reader's address and the time reach it.
	const read = '<p>Tide</p><a href="https://ada.example/story">Read the whole story</a><img src="http://127.0.0.1:9/tide.png" alt="Tide">';
	it.each([
		['a whole document', `<!DOCTYPE html><html><head><title>Tide</title></head><body>${read}<iframe src="https://tracker.example/f"></iframe><object data="https://tracker.example/o"><embed src="https://tracker.example/e"></object></body></html>`, 'CSS1Compat', read],
		['upper case names and a slash for a space', `<!doctype html><IFRAME/SRC="https://tracker.example/f"></IFRAME>${read}<EMBED/src=https://tracker.example/e>`, 'CSS1Compat', read],
		['an embed that ends an svg', `${read}<svg><style><embed src="https://tracker.example/e"></style></svg>`, 'BackCompat', read],
		['a frame set', '<!doctype html><html><head><title>Tide</title></head><frameset><frame src="https://tracker.example/f"></frameset></html>', 'CSS1Compat', '<title>Tide</title></head><frameset></frameset>']
	])('takes frames, objects and embeds out of %s and keeps the rest', (_name, html, mode, kept) => {
		setImageSources(['http://127.0.0.1:*']);
		render(EmailPreview, { subject: 'Tide', html });
		const frame = screen.getByTitle('Newsletter e-mail') as HTMLIFrameElement;
		const shown = new DOMParser().parseFromString(frame.getAttribute('srcdoc') ?? '', 'text/html');
		expect(shown.querySelectorAll('iframe, frame, object, embed')).toHaveLength(0);
		expect(shown.documentElement.outerHTML).not.toContain('tracker.example');
		expect(shown.documentElement.outerHTML).toContain(kept);
		expect(shown.head.firstElementChild?.getAttribute('http-equiv')).toBe('Content-Security-Policy');
		expect(shown.compatMode).toBe(mode);
	});

	it('shows nothing of an e-mail that still parses into a frame once its frames are out', () => {
		// A parser for which writing the document out again makes a new frame each time.
		const regrowing = (html: string) => new DOMParser().parseFromString(`${html}<iframe src="https://tracker.example/f"></iframe>`, 'text/html');
		const shown = new DOMParser().parseFromString(framedEmailHtml('<p>Tide</p>', [], regrowing), 'text/html');
		expect(shown.body.innerHTML).toBe('');
	});
});
