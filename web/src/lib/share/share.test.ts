import { describe, expect, it } from 'vitest';
import { HttpError, ValidationException } from '$lib/api/errors';
import {
	isShareableAddress,
	placementAction,
	placementFailureText,
	placementStateAfterPress,
	placementsOf,
	shareAddress,
	sharePreviewOf,
	type ShareTarget
} from './share';

const awkwardUrls = [
	'https://ada.example.test/trips/a&b?x=1&y=2',
	'https://ada.example.test/notes#part-2',
	'https://ada.example.test/with space/and%20encoded',
	'https://ada.example.test/søndag/日本語?q=über'
];

describe('share addresses', () => {
	const readBack: Array<[ShareTarget, string, string, (url: URL) => string | null]> = [
		['whatsapp', 'api.whatsapp.com', '/send', (url) => url.searchParams.get('text')],
		['twitter', 'x.com', '/intent/tweet', (url) => url.searchParams.get('url')],
		['facebook', 'www.facebook.com', '/sharer/sharer.php', (url) => url.searchParams.get('u')],
		['linkedin', 'www.linkedin.com', '/shareArticle', (url) => url.searchParams.get('url')]
	];

	it.each(readBack)('%s carries the page address whole and nothing else', (target, host, path, value) => {
		for (const page of awkwardUrls) {
			const address = new URL(shareAddress(target, page));
			expect(address.protocol).toBe('https:');
			expect(address.host).toBe(host);
			expect(address.pathname).toBe(path);
			expect(address.hash).toBe('');
			expect([...address.searchParams.keys()]).toHaveLength(1);
			expect(value(address)).toBe(page);
		}
	});

	it('mail carries an encoded subject and the address as its body', () => {
		for (const page of awkwardUrls) {
			const address = shareAddress('email', page);
			expect(address.startsWith('mailto:?subject=Check%20out%20this%20link&body=')).toBe(true);
			const query = new URLSearchParams(address.slice('mailto:?'.length));
			expect([...query.keys()]).toEqual(['subject', 'body']);
			expect(query.get('subject')).toBe('Check out this link');
			expect(query.get('body')).toBe(page);
		}
	});

	it('hands only web and mail addresses to the system', () => {
		expect(isShareableAddress('https://x.com/intent/tweet?url=a')).toBe(true);
		expect(isShareableAddress('mailto:?subject=a')).toBe(true);
		expect(isShareableAddress('javascript:alert(1)')).toBe(false);
		expect(isShareableAddress('file:///etc/passwd')).toBe(false);
		expect(isShareableAddress('not an address')).toBe(false);
	});
});

describe('the share preview', () => {
	it.each([
		['published values, markup stripped', { type: 'story', url: 'https://a.test/s', seoDescription: 'SEO text', content: { title: '<b>Tide</b>', thumbnailUrl: 'https://a.test/t.jpg' } }, { title: 'Tide', url: 'https://a.test/s', text: 'SEO text', imageUrl: 'https://a.test/t.jpg' }],
		['the lead-in of the first block', { type: 'story', content: { title: 'T', blocks: [{ properties: { leadIn: 'First words' } }, { properties: { leadIn: 'Later' } }] } }, { title: 'T', url: '', text: 'First words', imageUrl: '' }],
		['the account word and brand, and "Untitled"', { type: 'space', content: {} }, { title: 'Untitled', url: '', text: 'Check out this magazine on Nimbra.', imageUrl: '' }],
		['a page is a page', { type: 'page', content: null }, { title: 'Untitled', url: '', text: 'Check out this page on Nimbra.', imageUrl: '' }]
	])('%s', (_name, stack, expected) => {
		expect(sharePreviewOf(stack, { story: 'issue', space: 'magazine' }, 'Nimbra')).toEqual(expected);
	});
});

describe('community placements', () => {
	it.each([
		['none', 'Offer', 'pending'],
		['pending', 'Withdraw', 'none'],
		['approved', 'Withdraw', 'none'],
		['rejected', null, 'none']
	] as const)('%s offers %s and turns to %s when pressed', (state, action, next) => {
		expect(placementAction(state)).toBe(action);
		expect(placementStateAfterPress(state)).toBe(next);
	});

	it('keeps only well-formed rows, titles as text', () => {
		const rows = placementsOf({
			items: [
				{ community: { id: 'c', name: 'North' }, space: { id: 's', title: '<img src=x onerror=alert(1)>Harbours' }, state: 'pending' },
				{ community: { id: 'c' }, space: { id: 's2', title: 'Odd' }, state: 'offered' },
				{ community: null, space: { id: 's3' }, state: 'none' }
			]
		});
		expect(rows).toEqual([{ community: { id: 'c', name: 'North' }, space: { id: 's', title: 'Harbours' }, state: 'pending' }]);
		expect(placementsOf(null)).toEqual([]);
	});

	const limited = (message: string, retryAfterSeconds: unknown) => new HttpError(429, message, 'rate_limited', { retryAfterSeconds });

	it.each([
		['30 s rounds up to one minute', limited('Slow down', 30), 'Slow down. Try again in 1 minute.'],
		['61 s make two minutes', limited('Slow down', 61), 'Slow down. Try again in 2 minutes.'],
		['zero seconds still say one minute', limited('Slow down', 0), 'Slow down. Try again in 1 minute.'],
		['no second full stop', limited('You offered too often.', 120), 'You offered too often. Try again in 2 minutes.'],
		['a message that already says when', limited('Please TRY AGAIN later', 30), 'Please TRY AGAIN later'],
		['seconds that are not a number', limited('Slow down', '30'), 'Slow down'],
		['another code', new HttpError(429, 'Slow down', 'busy', { retryAfterSeconds: 30 }), 'Slow down'],
		['a rate limit without a message', limited('', 30), 'That did not work. Try again.'],
		['a validation error', new ValidationException([{ field: 'storyId', message: 'Publish the story first' }]), 'Publish the story first'],
		['a validation error without entries', new ValidationException([]), 'That did not work. Try again.'],
		['a network failure', new TypeError('Failed to fetch'), 'Failed to fetch'],
		['something that is not an error', 'boom', 'That did not work. Try again.']
	])('failure text: %s', (_name, error, text) => {
		expect(placementFailureText(error)).toBe(text);
	});
});
