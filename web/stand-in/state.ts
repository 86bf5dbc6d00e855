// The stand-in's in-memory service state: one map per record kind, the one-time sign-in
// codes, and deterministic fixtures (the same ids and values after every reset), so
// tests can name records without reading them first.

import { randomBytes } from 'node:crypto';
import type { BlobStore } from './blob-store';
import { zineIntoDraft } from '../src/lib/zine/zine-blocks';
import { zineSettingsText, type ZineDocument } from '../src/lib/zine/zine-document';
import { mediaRenditions } from './media-renditions';
import { startingHomePage, startingPictures, startingPictureWidth } from './starting-content';

export type ServiceRecord = { id: string; uid?: string; expiresAt?: number | null; [key: string]: unknown };

export const collectionNames = [
	'account',
	'action',
	'stack',
	'media',
	'products',
	'upload',
	'asset',
	'subscriber',
	'placement',
	'notification',
	'board'
] as const;
export type CollectionName = (typeof collectionNames)[number];

export interface SignInCode {
	accountId: string;
	expiresAt: number;
	used: boolean;
}

/** Fixed clock value of the fixtures: 2026-01-05T10:00:00Z. */
export const fixtureTime = Date.UTC(2026, 0, 5, 10, 0, 0);

export const fixtureIds = {
	ada: 'acc-ada',
	grace: 'acc-grace',
	space: 'space-ada',
	story: 'story-ada-1',
	secondStory: 'story-ada-2',
	draftStory: 'story-ada-3',
	graceSpace: 'space-grace',
	graceStory: 'story-grace-1',
	gracePhoto: 'media-grace-1',
	gracePage: 'page-grace-home',
	zine: 'story-ada-zine',
	media: ['media-ada-1', 'media-ada-2', 'media-ada-3'],
	product: 'product-ada-1',
	upload: 'upload-ada-1',
	community: 'community-north'
} as const;

/** A board record with an empty canvas document. */
export function board(id: string, uid: string, name: string, type: 'main' | 'planning'): ServiceRecord {
	return {
		id,
		uid,
		name,
		type,
		version: 0,
		archivedAt: null,
		deletesAt: null,
		content: { version: 1, items: {} },
		thumbnailUrls: [],
		publishedBoardIds: [],
		stories: [],
		createdAt: fixtureTime,
		updatedAt: fixtureTime,
		expiresAt: null
	};
}

/**
 * Where an account's site lives: the stand-in's own pages under "/site/" on `siteOrigin`
 * when it serves them (the demo), else a host of the reserved test domain that nothing
 * answers (the tests, which name these addresses).
 */
export function siteAddress(siteOrigin: string, username: string): string {
	return siteOrigin ? `${siteOrigin}/site/${encodeURIComponent(username)}` : `https://${username}.example.test`;
}

/** The public address of a stack at `path` on the account's site; null while the account names no site. */
export function publicAddress(account: ServiceRecord | null | undefined, path: string): string | null {
	const site = typeof account?.url === 'string' ? account.url.trim().replace(/\/+$/, '') : '';
	return site ? `${site}/${path.replace(/^\/+/, '')}` : null;
}

function account(id: string, name: string, username: string, extra: Record<string, unknown> = {}): ServiceRecord {
	return {
		id,
		email: `${username}@example.test`,
		status: 'active',
		role: 'creator',
		emailVerified: true,
		username,
		name,
		pictureUrl: null,
		kind: 'creator',
		url: `https://${username}.example.test`,
		properties: {},
		theme: null,
		createdAt: fixtureTime,
		updatedAt: fixtureTime,
		expiresAt: null,
		...extra
	};
}

function story(id: string, uid: string, title: string, sorting: number, published: boolean, spaceId: string = fixtureIds.space): ServiceRecord {
	return {
		id,
		uid,
		type: 'story',
		stackId: spaceId,
		slug: id,
		path: `/${uid}/${id}`,
		url: `https://example.test/${id}`,
		visibility: 'public',
		title,
		sorting,
		version: 1,
		versionDraft: 1,
		contentDraft: {
			title,
			blocks: [
				{ id: `${id}-b1`, type: 'grid', slots: [{ id: `${id}-b1-s1`, type: 'headline' }, { id: `${id}-b1-s2`, type: 'text' }] },
				{ id: `${id}-b2`, type: 'grid', slots: [{ id: `${id}-b2-s1`, type: 'image', slots: [{ id: `${id}-b2-s1-c1`, type: 'caption' }] }] }
			]
		},
		spaceBlock: null,
		properties: {},
		publishedAt: published ? fixtureTime : null,
		publicationState: published ? 'published' : 'draft',
		// No fixture story has sent its newsletter: it waits, and the publish dialog offers it.
		newsletterStatus: 'pending',
		isFeatured: false,
		createdAt: fixtureTime,
		updatedAt: fixtureTime + sorting * 1000,
		expiresAt: null
	};
}

/** A published portfolio space (its stories are photo stories) of `uid`, at "/<slug>". */
function space(id: string, uid: string, slug: string, title: string): ServiceRecord {
	return {
		id,
		uid,
		type: 'space',
		stackId: null,
		slug,
		path: `/${slug}`,
		title,
		visibility: 'public',
		sorting: 0,
		version: 1,
		versionDraft: 1,
		contentDraft: { blocks: [] },
		spaceBlock: { id: `space-${slug}-block`, type: 'space', slots: [{ id: `space-${slug}-slot-1` }, { id: `space-${slug}-slot-2` }] },
		properties: { layout: 'portfolio' },
		publishedAt: fixtureTime,
		publicationState: 'published',
		createdAt: fixtureTime,
		updatedAt: fixtureTime,
		expiresAt: null
	};
}

/**
 * Grace's story, in her own space; its second block shows her photo in a media slot, so
 * the slot's bar (and "Sell as Product") has a photo to work with.
 */
function graceStory(): ServiceRecord {
	const id = fixtureIds.graceStory;
	const base = story(id, fixtureIds.grace, 'Compilers at dawn', 1, true, fixtureIds.graceSpace);
	const photo = fixtureIds.gracePhoto;
	return {
		...base,
		contentDraft: {
			title: 'Compilers at dawn',
			blocks: [
				{ id: `${id}-b1`, type: 'grid', slots: [{ id: `${id}-b1-s1`, type: 'headline' }, { id: `${id}-b1-s2`, type: 'text' }] },
				{ id: `${id}-b2`, type: 'grid', slots: [{ id: `${id}-b2-s1`, type: 'media', primaryMediaId: photo, mediaIds: [photo] }] }
			],
			mediaIds: [photo]
		}
	};
}

export const pageFixtureIds = {
	page: 'page-ada-home',
	journal: 'space-ada-journal',
	featuredStory: 'story-ada-journal-1',
	plainStory: 'story-ada-journal-2'
} as const;

/**
 * Ada's website, for tests to seed (kept out of the default fixtures, whose counts other
 * tests rely on): an empty page, and a second space with one featured and one plain
 * published story. Ada's account already carries a site URL (`url`).
 */
export function pageFixtures(): { stack: ServiceRecord[] } {
	const ada = fixtureIds.ada;
	const journalStory = (id: string, title: string, sorting: number, featured: boolean): ServiceRecord => ({
		...story(id, ada, title, sorting, true),
		stackId: pageFixtureIds.journal,
		// A journal holds articles: one article slot with the story's text.
		layout: 'article',
		contentDraft: {
			title,
			blocks: [
				{
					id: `${id}-b1`,
					type: 'article',
					presetName: 'custom',
					slots: [{ id: `${id}-b1-s1`, type: 'article', caption: title, text: `<p>${title}: a short entry from the coast.</p>`, properties: { headline: title } }]
				}
			]
		},
		isFeatured: featured,
		publishedAt: fixtureTime + sorting * 60_000
	});
	return {
		stack: [
			{
				id: pageFixtureIds.page,
				uid: ada,
				type: 'page',
				stackId: null,
				slug: 'home',
				path: '/home',
				url: 'https://ada.example.test/home',
				visibility: 'public',
				title: 'Home',
				sorting: 0,
				version: 1,
				versionDraft: 1,
				contentDraft: { title: 'Home', blocks: [], mediaIds: [] },
				spaceBlock: null,
				properties: {},
				publishedAt: null,
				publicationState: 'draft',
				createdAt: fixtureTime,
				updatedAt: fixtureTime,
				expiresAt: null
			},
			{
				id: pageFixtureIds.journal,
				uid: ada,
				type: 'space',
				stackId: null,
				slug: 'journal',
				path: '/journal',
				title: 'Journal',
				visibility: 'public',
				sorting: 1,
				version: 1,
				versionDraft: 1,
				contentDraft: { blocks: [] },
				spaceBlock: null,
				properties: { layout: 'journal' },
				publishedAt: fixtureTime,
				publicationState: 'published',
				isFeatured: true,
				createdAt: fixtureTime,
				updatedAt: fixtureTime,
				expiresAt: null
			},
			journalStory(pageFixtureIds.featuredStory, 'Field notes', 1, true),
			journalStory(pageFixtureIds.plainStory, 'Winter light', 2, false)
		]
	};
}

/**
 * Ada's print zine, for tests to seed (not among the default fixtures, whose counts
 * other tests rely on): four pages (a cover, two photos, a note) built with the
 * interface's own block writer, so the stand-in stores exactly what a save would.
 */
export function printZineFixture(): ServiceRecord {
	const document: ZineDocument = {
		schemaVersion: 1,
		paper: 'a4',
		margin: 10,
		pageNumbers: true,
		merges: {},
		pages: [
			{ id: 'zine-cover', layout: 'cover', slots: [], texts: [
				{ text: 'Harbour mornings', font: 'Inter', size: 28, lineHeight: 1.35, align: 'left', verticalAlign: 'top' },
				{ text: 'A small zine', font: 'Inter', size: 12, lineHeight: 1.35, align: 'left', verticalAlign: 'top' },
				{ text: 'Ada Lovelace', font: 'Inter', size: 10, lineHeight: 1.35, align: 'left', verticalAlign: 'top' }
			] },
			{ id: 'zine-p2', layout: 'single', slots: [{ mediaId: fixtureIds.media[0], fit: 'cover', x: 0.5, y: 0.5 }] },
			{ id: 'zine-p3', layout: 'stacked', slots: [{ mediaId: fixtureIds.media[1], fit: 'cover', x: 0.5, y: 0.5 }, null] },
			{ id: 'zine-back', layout: 'note', slots: [], texts: [{ text: 'Printed at home.', font: 'Inter', size: 11, lineHeight: 1.35, align: 'left', verticalAlign: 'top' }] }
		]
	};
	const base = story(fixtureIds.zine, fixtureIds.ada, 'Harbour mornings', 4, false);
	return {
		...base,
		layout: 'print-zine',
		contentDraft: zineIntoDraft({ title: 'Harbour mornings', blocks: [], mediaIds: [fixtureIds.media[0], fixtureIds.media[1]], detachedMediaIds: [fixtureIds.media[2]] }, document),
		properties: { printSettings: zineSettingsText(document) }
	};
}

function fixtures(): Record<CollectionName, ServiceRecord[]> {
	const { ada, grace } = fixtureIds;
	return {
		account: [
			account(ada, 'Ada Lovelace', 'ada'),
			// Grace's site reaches the editors a site needs: a page with sections, a site footer and a
			// payout account that takes payments (paid access, the shop).
			account(grace, 'Grace Hopper', 'grace', {
				chargesEnabled: true,
				properties: {
					branding: { footer: { style: 'studio', headline: 'Notes from the lab, once a month.' } },
					contact: { city: 'Arlington', email: 'grace@example.test' }
				}
			}),
			account('acc-north', 'North Collective', 'north', { kind: 'community', email: 'north@example.invalid' })
		],
		action: [],
		stack: [
			space(fixtureIds.space, ada, 'ada', 'Ada’s space'),
			space(fixtureIds.graceSpace, grace, 'grace', 'Grace’s space'),
			story(fixtureIds.story, ada, 'Morning at the harbour', 1, true),
			story(fixtureIds.secondStory, ada, 'Salt and rope', 2, true),
			story(fixtureIds.draftStory, ada, 'Untitled', 3, false),
			graceStory(),
			{
				id: fixtureIds.gracePage,
				uid: grace,
				type: 'page',
				stackId: null,
				slug: 'home',
				path: '/home',
				url: 'https://grace.example.test/home',
				visibility: 'public',
				title: 'Home',
				sorting: 0,
				version: 1,
				versionDraft: 1,
				contentDraft: startingHomePage(fixtureIds.gracePage, 'Grace Hopper'),
				spaceBlock: null,
				properties: {},
				publishedAt: fixtureTime,
				publicationState: 'published',
				createdAt: fixtureTime,
				updatedAt: fixtureTime,
				expiresAt: null
			}
		],
		media: [
			...fixtureIds.media.map((id, index) => ({
				id,
				uid: ada,
				type: 'image',
				isReady: true,
				stackId: fixtureIds.story,
				objectId: fixtureIds.story,
				objectType: 'stack',
				sourceKey: `sources/${id}.jpg`,
				width: 3000 + index,
				height: 2000,
				sorting: index + 1,
				createdAt: fixtureTime,
				updatedAt: fixtureTime,
				expiresAt: null
			})),
			{
				id: fixtureIds.gracePhoto,
				uid: grace,
				type: 'image',
				isReady: true,
				stackId: fixtureIds.graceStory,
				objectId: fixtureIds.graceStory,
				objectType: 'stack',
				filename: 'dawn.png',
				width: startingPictureWidth,
				height: Math.round((startingPictureWidth * 2) / 3),
				sorting: 1,
				createdAt: fixtureTime,
				updatedAt: fixtureTime,
				expiresAt: null
			}
		],
		products: [
			{
				id: fixtureIds.product,
				uid: ada,
				name: 'Harbour print',
				slug: 'harbour-print',
				headline: 'A4 giclée',
				basePrice: 4500,
				isActive: true,
				isArchived: false,
				isDigital: false,
				createdAt: fixtureTime,
				updatedAt: fixtureTime,
				expiresAt: null
			}
		],
		upload: [
			{
				id: fixtureIds.upload,
				uid: ada,
				stackId: fixtureIds.story,
				status: 'complete',
				filename: 'harbour.jpg',
				mediaId: fixtureIds.media[0],
				fastPass: false,
				createdAt: fixtureTime,
				updatedAt: fixtureTime,
				expiresAt: null
			}
		],
		asset: [],
		subscriber: [
			{ id: 'sub-1', uid: ada, name: 'Ben Ray', email: 'ben@example.test', hasPaidSubscription: true, hasGift: false, isCloseCircle: true, address: { city: 'Oslo' } },
			{ id: 'sub-2', uid: ada, name: 'Cleo Moss', email: 'cleo@example.test', hasPaidSubscription: false, hasGift: true, isCloseCircle: false, address: null },
			{ id: 'sub-3', uid: ada, name: 'Dara Quinn', email: 'dara@example.test', hasPaidSubscription: true, hasGift: false, isCloseCircle: false, address: { city: 'Bergen' } }
		],
		placement: [],
		notification: [
			notification('note-ada-1', ada, 'Comments', 'Ben Ray commented on “Morning at the harbour”.', 1, null, `https://ada.example.test/${fixtureIds.story}#comments`),
			notification('note-ada-2', ada, 'Community', 'North Collective invites you to offer a story.', 2, null, '/account/community?tab=events', true),
			notification('note-ada-3', ada, 'Subscribers', 'Cleo Moss subscribed to your stories.', 3, fixtureTime, null)
		],
		board: [
			board('board-ada-main', ada, 'Selects', 'main'),
			board('board-ada-trip', ada, 'Summer Trip', 'planning')
		]
	};
}

/** A notification `minutesAgo` before the fixture time; `readAt` null means unread. */
function notification(
	id: string,
	uid: string,
	category: string,
	message: string,
	minutesAgo: number,
	readAt: number | null,
	url: string | null,
	actionRequired = false
): ServiceRecord {
	return {
		id,
		uid,
		category,
		message,
		createdAt: new Date(fixtureTime - minutesAgo * 60_000).toISOString(),
		url,
		readAt,
		actionRequired,
		expiresAt: null
	};
}

export class ServiceState {
	readonly collections = new Map<CollectionName, Map<string, ServiceRecord>>();
	readonly signInCodes = new Map<string, SignInCode>();
	/** Server-owned version per "<objectType>:<objectId>". */
	readonly objectVersions = new Map<string, number>();
	/** Origin of the storage server, where signed upload URLs point (set once it listens). */
	storageOrigin = '';
	/**
	 * Where the accounts' sites live (`siteAddress`): the API origin when the stand-in serves
	 * them itself (the demo; set once it listens), else "".
	 */
	siteOrigin = '';
	/**
	 * Where the API listens (set once it does): the starting photos' renditions are served
	 * there, so their records name it.
	 */
	apiOrigin = '';
	/** Where kept bytes (uploaded originals, logos) live. */
	readonly blobs: BlobStore;
	/**
	 * Makes the changes made so far durable when the state is kept across restarts (the
	 * server sets it); work that changes the state outside a request (a conversion that
	 * finishes later) calls it when done.
	 */
	persist: () => void = () => {};

	constructor(blobs: BlobStore) {
		this.blobs = blobs;
		this.reset();
	}

	/** Back to the fixtures. */
	reset(): void {
		this.signInCodes.clear();
		this.objectVersions.clear();
		const seed = fixtures();
		for (const name of collectionNames) {
			this.collections.set(name, new Map(seed[name].map((record) => [record.id, record])));
		}
		if (this.siteOrigin) this.placeSites();
		if (this.apiOrigin) this.placeStartingPhotos();
	}

	/**
	 * Points the renditions of the starting photos that have a picture at `apiOrigin` (also
	 * those a kept state holds from a start on other ports), as the service lists a
	 * processed photo's renditions.
	 */
	placeStartingPhotos(): void {
		const media = this.collection('media');
		for (const { mediaId } of startingPictures()) {
			const record = media.get(mediaId);
			if (record) record.formats = mediaRenditions(this.apiOrigin, mediaId);
		}
	}

	/**
	 * Points every account's site at `siteOrigin` and every stack's public address at the
	 * page of its path there, so the addresses the interface opens are served (also those a
	 * kept state holds from a start on other ports).
	 */
	placeSites(): void {
		const accounts = this.collection('account');
		for (const account of accounts.values()) {
			if (typeof account.username === 'string' && account.username !== '') account.url = siteAddress(this.siteOrigin, account.username);
		}
		for (const stack of this.collection('stack').values()) {
			const owner = typeof stack.uid === 'string' ? accounts.get(stack.uid) : undefined;
			if (owner && typeof stack.path === 'string' && stack.path !== '') stack.url = publicAddress(owner, stack.path);
		}
	}

	clear(): void {
		this.signInCodes.clear();
		this.objectVersions.clear();
		for (const name of collectionNames) this.collections.set(name, new Map());
	}

	collection(name: CollectionName): Map<string, ServiceRecord> {
		const found = this.collections.get(name);
		if (!found) throw new Error(`Unknown collection ${name}`);
		return found;
	}

	/** Adds or replaces records. */
	seed(records: Partial<Record<CollectionName, ServiceRecord[]>>): void {
		for (const [name, list] of Object.entries(records)) {
			if (!collectionNames.includes(name as CollectionName)) throw new Error(`Unknown collection ${name}`);
			for (const record of list ?? []) this.collection(name as CollectionName).set(record.id, record);
		}
	}

	/** A one-time code that the code exchange turns into a session of the account. */
	createSignInCode(accountId: string, code = randomBytes(9).toString('base64url'), validForMs = 600_000): string {
		this.signInCodes.set(code, { accountId, expiresAt: Date.now() + validForMs, used: false });
		return code;
	}
}
