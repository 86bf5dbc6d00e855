import { describe, expect, it } from 'vitest';
import {
	formatDateTimeOrDash,
	hasCoverOrThumbnail,
	isNewsletterAvailable,
	isPubliclyLive,
	needsCoverBeforePublish,
	newsletterViewUrl,
	scheduledPublicationOf,
	type PublishStack
} from './publication';

const now = Date.parse('2026-05-01T12:00:00Z');
const past = now - 60_000;
const future = now + 60_000;

describe('scheduledPublicationOf', () => {
	it('is undefined without a future date', () => {
		expect(scheduledPublicationOf({ id: 'a', publishedAt: now }, 'UTC', now)).toBeUndefined();
		expect(scheduledPublicationOf({ id: 'a' }, 'UTC', now)).toBeUndefined();
	});

	it.each([
		['scheduled newsletter ahead', { newsletterStatus: 'scheduled', newsletterScheduledAt: future }, true],
		['scheduled newsletter already due', { newsletterStatus: 'scheduled', newsletterScheduledAt: past }, false],
		['pending newsletter', { newsletterStatus: 'pending', newsletterScheduledAt: future }, false]
	])('reads date and time in the zone (%s)', (_name, fields, newsletter) => {
		const instant = Date.parse('2026-05-01T22:30:00Z');
		expect(scheduledPublicationOf({ id: 'a', publishedAt: instant, ...fields }, 'Asia/Kathmandu', now)).toEqual({
			instant,
			date: '2026-05-02',
			time: '04:15',
			newsletter
		});
	});
});

describe('stack predicates', () => {
	it.each<[string, PublishStack, boolean]>([
		['cover media', { id: 'a', contentDraft: { cover: { mediaId: 'm' } } }, true],
		['cover image URL', { id: 'a', contentDraft: { cover: { imageUrl: 'https://x.test/a.jpg' } } }, true],
		['thumbnail media only', { id: 'a', contentDraft: { thumbnailMediaId: 'm' } }, true],
		['nothing', { id: 'a', contentDraft: { cover: {} } }, false]
	])('hasCoverOrThumbnail: %s', (_name, stack, expected) => expect(hasCoverOrThumbnail(stack)).toBe(expected));

	const zine = { layout: 'zine' };
	it.each<[string, PublishStack, { layout?: string } | null, boolean]>([
		['draft without cover in a zine space', { id: 'a', layout: 'article' }, zine, true],
		['print zine story', { id: 'a', layout: 'print-zine' }, zine, false],
		['other space layout', { id: 'a', layout: 'article' }, { layout: 'blog' }, false],
		['already published', { id: 'a', layout: 'article', publishedAt: past }, zine, false],
		['scheduled', { id: 'a', layout: 'article', publishedAt: future }, zine, false],
		['has a thumbnail', { id: 'a', layout: 'article', contentDraft: { thumbnailMediaId: 'm' } }, zine, false]
	])('needsCoverBeforePublish: %s', (_name, stack, space, expected) => expect(needsCoverBeforePublish(stack, space, now)).toBe(expected));

	const live: PublishStack = { id: 'a', visibility: 'public', publishedAt: past };
	it.each<[string, PublishStack, PublishStack | undefined, boolean]>([
		['public and out', live, undefined, true],
		['scheduled', { ...live, publishedAt: future }, undefined, false],
		['unlisted', { ...live, visibility: 'unlisted' }, undefined, false],
		['parent private', live, { ...live, visibility: 'private' }, false],
		['parent live too', live, live, true]
	])('isPubliclyLive: %s', (_name, stack, parent, expected) => expect(isPubliclyLive(stack, parent, now)).toBe(expected));
});

describe('newsletter entry', () => {
	const space: PublishStack = { id: 'sp', visibility: 'public', publishedAt: past };
	const story: PublishStack = { id: 'st', visibility: 'public', publishedAt: past };
	it.each<[string, PublishStack, PublishStack | null, number, boolean]>([
		['all conditions hold', story, space, 3, true],
		['no subscribers', story, space, 0, false],
		['story private', { ...story, visibility: 'private' }, space, 3, false],
		['space not published', story, { ...space, publishedAt: null }, 3, false],
		['story scheduled', { ...story, publishedAt: Date.now() + 3_600_000 }, space, 3, false],
		['already sent, nothing else matters', { ...story, newsletterSentAt: past, visibility: 'private' }, null, 0, true],
		['disabled beats sent', { ...story, newsletterSentAt: past, newsletterDisabled: true }, space, 3, false]
	])('isNewsletterAvailable: %s', (_name, stack, parent, count, expected) => expect(isNewsletterAvailable(stack, parent, count)).toBe(expected));

	it.each([
		['/ada/harbour', 'https://app.test/ada/harbour/newsletter'],
		['/ada/harbour///', 'https://app.test/ada/harbour/newsletter'],
		['/ada/harbour/newsletter', 'https://app.test/ada/harbour/newsletter'],
		['//evil.example/x', undefined],
		['/\\evil.example/x', undefined],
		['/\\/evil.example/x', undefined]
	])('newsletter page of %s', (path, url) => expect(newsletterViewUrl('https://app.test', path)).toBe(url));
});

describe('formatDateTimeOrDash', () => {
	it.each([[null], [''], ['not a date'], [Number.NaN]])('gives the fallback for %j', (value) => {
		expect(formatDateTimeOrDash(value)).toBe('—');
		expect(formatDateTimeOrDash(value, 'never')).toBe('never');
	});

	it('formats a date', () => expect(formatDateTimeOrDash(new Date(2026, 2, 9, 7, 5))).toBe('09. Mar 26, 07:05'));
});
