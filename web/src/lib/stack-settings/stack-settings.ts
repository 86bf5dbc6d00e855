/**
 * The rules of a stack's settings dialog, without Svelte or the DOM: the cover-design
 * table with the older style names, the SEO character counter, the form a dialog
 * opens with and the per-step diff that "Save" sends, the window path after a slug
 * change, the move targets, removal and the photo groups a board sync would add.
 * Data in, data out; the dialog and its save chain do the sending.
 */
import { boardMediaIds, type BoardContent } from '$lib/boards/board-document';
import { textLimits } from '$lib/content/content-limits';
import { isSpaceLayout, spaceLayoutOf, storyLayoutFor } from '$lib/content/space-layouts';
import { capitalize } from '$lib/publish/visibility';
import { isDarkColor, isHexColor } from '$lib/ui/colors';
import { shownName } from '$lib/ui/text';

// ---- cover design ----

export interface CoverDesignStyle {
	value: string;
	label: string;
	description: string;
}

export const coverDesignStyles: readonly CoverDesignStyle[] = [
	{ value: 'adaptive', label: 'Adaptive', description: 'Choose a technique for the supplied photograph and title.' },
	{
		value: 'contour',
		label: 'Type behind a contour',
		description: 'Let an existing edge interrupt a few letters. Mask the lettering where it meets the subject.'
	},
	{
		value: 'negative-space',
		label: 'Type in negative space',
		description: 'Place the title in an existing quiet area. Adjust scale or crop to keep important detail clear.'
	},
	{
		value: 'vertical-rail',
		label: 'Vertical type rail',
		description: 'Run one line of type along an edge. Reserve a narrow margin when the photograph is busy.'
	},
	{
		value: 'color-panel',
		label: 'Color panel',
		description: 'Place a solid color band beside the crop. Borrow a color for the graphics and keep the photograph’s colors intact.'
	},
	{
		value: 'letter-grid',
		label: 'Letters on a grid',
		description: 'Arrange letters or short lines on a common grid. Use spacing and alignment to establish the reading order.'
	},
	{
		value: 'photo-window',
		label: 'Framed photo window',
		description: 'Place a rectangular or circular crop in a field of paper color. Use the margin for type.'
	},
	{
		value: 'split-title',
		label: 'Split headline',
		description: 'Divide the supplied title into readable groups. Place the groups on either side of an existing feature or along one axis.'
	},
	{
		value: 'lower-title',
		label: 'Bottom-weighted title',
		description: 'Anchor the largest line at the bottom. Use an outside footer when the lower part of the photograph is busy.'
	}
];

/** Names earlier versions stored, read as today's styles. */
export const legacyCoverStyles: Readonly<Record<string, string>> = {
	quiet: 'negative-space',
	structured: 'photo-window',
	cinematic: 'lower-title',
	kinetic: 'split-title',
	experimental: 'letter-grid',
	poster: 'contour',
	'poster-grid': 'letter-grid',
	'poster-block': 'color-panel'
};

/** The style a stored value stands for; anything unknown reads as "adaptive". */
export function coverDesignStyleOf(value: unknown): CoverDesignStyle {
	const name = typeof value === 'string' ? value : '';
	const current = Object.hasOwn(legacyCoverStyles, name) ? legacyCoverStyles[name] : name;
	return coverDesignStyles.find((style) => style.value === current) ?? coverDesignStyles[0];
}

export interface CoverDesign {
	style: string;
	showSpaceTitle: boolean;
	showCreatorName: boolean;
}

/** The cover design kept in a space's properties; only "no" hides the title or the name. */
export function coverDesignOf(properties: Record<string, unknown> | null | undefined): CoverDesign {
	return {
		style: coverDesignStyleOf(properties?.coverDesignStyle).value,
		showSpaceTitle: properties?.coverShowSpaceTitle !== 'no',
		showCreatorName: properties?.coverShowCreatorName !== 'no'
	};
}

function coverDesignProperties(design: CoverDesign): Record<string, string> {
	return {
		coverDesignStyle: design.style,
		coverShowSpaceTitle: design.showSpaceTitle ? 'yes' : 'no',
		coverShowCreatorName: design.showCreatorName ? 'yes' : 'no'
	};
}

/** The Type line of the General tab: a layout's label, its description and accent colour. */
export interface TypeInfo {
	label: string;
	description: string;
	/** A CSS colour. */
	accent: string;
}

// ---- SEO counter ----

export type CounterTone = 'green' | 'yellow' | 'red';

export const counterColours: Readonly<Record<CounterTone, string>> = {
	green: 'rgb(40 167 69)',
	yellow: 'rgb(255 193 7)',
	red: 'rgb(208 38 63)'
};

/** Green inside [min, max]; yellow within 30 % of (max − min) outside it on either side; red beyond. */
export function counterTone(length: number, min: number, max: number): CounterTone {
	if (length >= min && length <= max) return 'green';
	const band = 0.3 * (max - min);
	const distance = length < min ? min - length : length - max;
	return distance <= band ? 'yellow' : 'red';
}

export const seoCounters = {
	title: { min: 25, max: 60, maxLength: 70 },
	description: { min: 120, max: 135, maxLength: 155 }
} as const;

// ---- the form and the per-step diff ----

/** A stack as far as the settings read it. */
export interface SettingsStack {
	id: string;
	type?: string;
	layout?: string;
	stackId?: string | null;
	slug?: string;
	url?: string;
	path?: string;
	publishedAt?: unknown;
	versionDraft?: number;
	seoTitle?: string | null;
	seoDescription?: string | null;
	allowComments?: boolean;
	isFeatured?: boolean;
	newsletterDisabled?: boolean;
	newsletterStatus?: unknown;
	newsletterScheduledAt?: unknown;
	boardId?: string | null;
	publishingSchedule?: unknown;
	properties?: Record<string, unknown>;
	contentDraft?: Record<string, unknown>;
	[key: string]: unknown;
}

export interface Flags {
	allowComments: boolean;
	isFeatured: boolean;
	newsletterDisabled: boolean;
}

/** Every value the dialog edits; the same shape holds what is stored. */
export interface SettingsForm extends Flags {
	title: string;
	/** "#rrggbb" or empty text for none. */
	background: string;
	subheadline: string;
	intro: string;
	contributions: boolean;
	coverDesign: CoverDesign;
	/** The story cover's background, "#rrggbb" or empty text. */
	coverBackground: string;
	seoTitle: string;
	seoDescription: string;
	slug: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const colour = (value: unknown): string => (isHexColor(value) ? value : '');

/** The values a dialog opens with, copied from the stack. */
export function formOf(stack: SettingsStack): SettingsForm {
	const draft = stack.contentDraft ?? {};
	const properties = stack.properties ?? {};
	const cover = draft.cover as Record<string, unknown> | null | undefined;
	const title = text(draft.title) || text(stack.title);
	return {
		title,
		background: colour(draft.background),
		allowComments: stack.allowComments ?? true,
		isFeatured: stack.isFeatured ?? false,
		newsletterDisabled: stack.newsletterDisabled ?? false,
		subheadline: text(properties.subheadline),
		intro: text(properties.intro),
		contributions: properties.contributions === 'moderated',
		coverDesign: coverDesignOf(properties),
		coverBackground: colour(cover?.background),
		seoTitle: text(stack.seoTitle) || title,
		seoDescription: text(stack.seoDescription),
		slug: text(stack.slug)
	};
}

export interface SaveContext {
	isStory: boolean;
	isSpace: boolean;
	/** The signed-in account is a community (only then are contributions offered). */
	community: boolean;
	/** The stored cover of a story (for step 8). */
	cover: Record<string, unknown> | null;
}

/** An action of the Save chain, as the action engine takes it (the stack id is added when sent). */
export interface PlannedAction {
	name: string;
	payload: Record<string, unknown>;
}

/** What each step of "Save" would send; an absent or empty part skips that step. */
export interface SavePlan {
	title: PlannedAction | null;
	spaceText: PlannedAction[];
	seo: { seoTitle?: string; seoDescription?: string } | null;
	slug: string | null;
	background: PlannedAction | null;
	flags: Partial<Flags> | null;
	coverDesign: PlannedAction[];
	contributions: PlannedAction | null;
	cover: PlannedAction | null;
}

/** Whether Save would send anything: the dialog holds changes that are not saved. */
export function planHasChanges(plan: SavePlan): boolean {
	return Object.values(plan).some((step) => (Array.isArray(step) ? step.length > 0 : step !== null));
}

/** Named when the app quits or the page is left while the dialog holds changes not saved. */
export function unsavedSettingsText(word: string): string {
	return `${capitalize(word)} settings have changes that are not saved`;
}

/**
 * The per-step diff of the edited form against what is stored. `stored` moves on as
 * steps succeed, so a second Save after a failure sends only what is still missing.
 */
export function planSave(stored: SettingsForm, form: SettingsForm, context: SaveContext): SavePlan {
	const title = form.title.trim();
	const seoTitle = form.seoTitle.trim();
	const seoDescription = form.seoDescription.trim();
	const seo: SavePlan['seo'] = {};
	if (seoTitle && seoTitle !== stored.seoTitle) seo.seoTitle = seoTitle;
	if (seoDescription && seoDescription !== stored.seoDescription) seo.seoDescription = seoDescription;

	const flags: Partial<Flags> = {};
	for (const key of ['allowComments', 'isFeatured', 'newsletterDisabled'] as const) {
		if (form[key] !== stored[key]) flags[key] = form[key];
	}

	const spaceText: PlannedAction[] = [];
	const coverDesign: PlannedAction[] = [];
	let contributions: PlannedAction | null = null;
	if (context.isSpace) {
		for (const property of ['subheadline', 'intro'] as const) {
			const value = form[property].trim();
			if (value !== stored[property]) spaceText.push({ name: 'stack.set-space-text-property', payload: { property, text: value } });
		}
		const before = coverDesignProperties(stored.coverDesign);
		const after = coverDesignProperties(form.coverDesign);
		for (const property of Object.keys(after)) {
			if (after[property] !== before[property]) coverDesign.push({ name: 'stack.set-property', payload: { property, value: after[property] } });
		}
		if (context.community && form.contributions !== stored.contributions) {
			contributions = { name: 'stack.set-property', payload: { property: 'contributions', value: form.contributions ? 'moderated' : 'off' } };
		}
	}

	let cover: PlannedAction | null = null;
	if (context.isStory && form.coverBackground !== stored.coverBackground) {
		const background = form.coverBackground || null;
		const next =
			context.cover || background
				? { ...(context.cover ?? {}), background, darkContrast: background ? isDarkColor(background) : false }
				: null;
		cover = { name: 'stack.set-cover', payload: { cover: next } };
	}

	return {
		title: title && title !== stored.title ? { name: 'stack.set-title', payload: { text: title } } : null,
		spaceText,
		seo: Object.keys(seo).length > 0 ? seo : null,
		slug: form.slug.trim() !== stored.slug ? form.slug.trim() : null,
		background:
			form.background !== stored.background ? { name: 'stack.set-background', payload: { background: form.background || null } } : null,
		flags: Object.keys(flags).length > 0 ? flags : null,
		coverDesign,
		contributions,
		cover
	};
}

/** The SEO schema's complaint about the values about to be sent, or null. */
export function seoProblem(seo: { seoTitle?: string; seoDescription?: string }): string | null {
	const check = (value: string | undefined, limits: { min: number; max: number }, what: string) =>
		value !== undefined && (value.length < limits.min || value.length > limits.max)
			? `${what} must be between ${limits.min} and ${limits.max} characters`
			: null;
	return check(seo.seoTitle, textLimits.seoTitle, 'SEO title') ?? check(seo.seoDescription, textLimits.seoDescription, 'SEO description');
}

// ---- the window's path after a slug change ----

/**
 * The address with the last path segment equal to the old slug replaced by the new
 * one (a whole segment, never part of one), the query and fragment kept; null when
 * no segment matches, so the caller leaves the address alone.
 */
export function pathAfterSlugChange(address: string, oldSlug: string, newSlug: string): string | null {
	if (!oldSlug || oldSlug === newSlug) return null;
	const cut = address.search(/[?#]/);
	const path = cut === -1 ? address : address.slice(0, cut);
	const rest = cut === -1 ? '' : address.slice(cut);
	const segments = path.split('/');
	const decoded = segments.map((segment) => {
		try {
			return decodeURIComponent(segment);
		} catch {
			return segment;
		}
	});
	const index = decoded.lastIndexOf(oldSlug);
	if (index <= 0) return null;
	segments[index] = encodeURIComponent(newSlug);
	return segments.join('/') + rest;
}

// ---- move ----

export interface SpaceChoice {
	id: string;
	title: string;
	/** The space layout ("zine", "print", …), or null when it names none. */
	layout: string | null;
}

export interface MoveTarget extends SpaceChoice {
	/** The layout the story takes on there. */
	storyLayout: string;
}

/** A space record as a choice: its id, title as shown (`shownName`, trimmed) and layout. */
export function spaceChoiceOf(space: { id: string; title?: unknown; properties?: unknown; layout?: unknown }): SpaceChoice {
	const layout = spaceLayoutOf(space) ?? (typeof space.layout === 'string' && isSpaceLayout(space.layout) ? space.layout : null);
	const title = (typeof space.title === 'string' && shownName(space.title).trim()) || 'Untitled Space';
	return { id: space.id, title, layout };
}

const storyLayouts = ['issue', 'moment', 'article', 'newsletter', 'print-zine'];

/** A story's own layout; one without a known layout is the default story, an issue, as its editor opens it. */
export function storyLayoutOfStory(story: { layout?: unknown }): string {
	return typeof story.layout === 'string' && storyLayouts.includes(story.layout) ? story.layout : 'issue';
}

/**
 * The spaces a story may move to: every other space; a print zine only to spaces that
 * take print zines (zine and print spaces), any other story only to spaces that do not
 * make print zines. A print zine stays one wherever it goes.
 */
export function moveTargets(storyLayout: string, currentSpaceId: string | null | undefined, spaces: readonly SpaceChoice[]): MoveTarget[] {
	const printZine = storyLayout === 'print-zine';
	return spaces
		.filter((space) => space.id !== currentSpaceId)
		.filter((space) =>
			printZine ? space.layout === 'zine' || space.layout === 'print' : storyLayoutFor(space.layout) !== 'print-zine'
		)
		.map((space) => ({ ...space, storyLayout: printZine ? 'print-zine' : storyLayoutFor(space.layout) }));
}

/** Whether moving to the target converts the story (and the move must confirm it). */
export function moveChangesLayout(storyLayout: string, target: MoveTarget | null | undefined): boolean {
	return !!target && target.storyLayout !== storyLayout;
}

// ---- board sync ----

export interface SyncMedia {
	id: string;
	type?: unknown;
	isReady?: unknown;
	expiresAt?: unknown;
}

interface SlotLike {
	type?: unknown;
	primaryMediaId?: unknown;
	mediaIds?: unknown;
	slots?: unknown;
}

const isImage = (media: SyncMedia) => media.type === undefined || media.type === 'image';
const isExpiring = (media: SyncMedia) => media.expiresAt !== undefined && media.expiresAt !== null;

/** Images that may go to the board: ready and not on their way out. */
export function eligibleMedia(media: readonly SyncMedia[]): string[] {
	return media.filter((item) => isImage(item) && item.isReady === true && !isExpiring(item)).map((item) => item.id);
}

/** Whether some image is still processing (so "nothing to sync" may change soon). */
export function hasPendingMedia(media: readonly SyncMedia[]): boolean {
	return media.some((item) => isImage(item) && item.isReady !== true && !isExpiring(item));
}

function slotMediaIds(slot: SlotLike): string[] {
	const ids: string[] = [];
	if (typeof slot.primaryMediaId === 'string' && slot.primaryMediaId) ids.push(slot.primaryMediaId);
	if (Array.isArray(slot.mediaIds)) for (const id of slot.mediaIds) if (typeof id === 'string') ids.push(id);
	return ids;
}

function childSlots(slot: SlotLike): SlotLike[] {
	return Array.isArray(slot.slots) ? (slot.slots as SlotLike[]) : [];
}

/**
 * The story's photos as board groups: slot by slot depth first, a gallery slot with its
 * nested slots as one group; each eligible id once, in the first slot that names it;
 * then every eligible id no slot placed, alone.
 */
export function photoGroups(blocks: readonly { slots?: unknown }[], eligible: readonly string[]): string[][] {
	const allowed = new Set(eligible);
	const placed = new Set<string>();
	const groups: string[][] = [];
	const take = (ids: string[], group: string[]) => {
		for (const id of ids) {
			if (allowed.has(id) && !placed.has(id)) {
				placed.add(id);
				group.push(id);
			}
		}
	};
	const gather = (slot: SlotLike, group: string[]) => {
		take(slotMediaIds(slot), group);
		for (const child of childSlots(slot)) gather(child, group);
	};
	const walk = (slots: SlotLike[]) => {
		for (const slot of slots) {
			if (slot.type === 'gallery') {
				const group: string[] = [];
				gather(slot, group);
				if (group.length > 0) groups.push(group);
				continue;
			}
			const group: string[] = [];
			take(slotMediaIds(slot), group);
			if (group.length > 0) groups.push(group);
			walk(childSlots(slot));
		}
	};
	for (const block of blocks) walk(Array.isArray(block.slots) ? (block.slots as SlotLike[]) : []);
	for (const id of eligible) if (!placed.has(id)) {
		placed.add(id);
		groups.push([id]);
	}
	return groups;
}

export interface SyncPlan {
	/** Groups that hold at least one photo the board lacks, whole and in order. */
	groups: string[][];
	/** How many of their photos the board lacks. */
	count: number;
}

/** What a sync would add to the board. */
export function boardSyncPlan(groups: readonly string[][], board: BoardContent): SyncPlan {
	const onBoard = new Set(boardMediaIds(board));
	const kept = groups.filter((group) => group.some((id) => !onBoard.has(id)));
	const count = kept.reduce((sum, group) => sum + group.filter((id) => !onBoard.has(id)).length, 0);
	return { groups: kept.map((group) => [...group]), count };
}

/** The board refuses more ids than this in one "board.add-media-groups" action. */
export const maxIdsPerSyncAction = 2000;

/**
 * Groups split into actions of at most `limit` ids, groups kept whole and in order.
 * A single group larger than the limit goes alone (the service refuses it with its
 * message, rather than the group being torn apart here).
 */
export function syncBatches(groups: readonly string[][], limit = maxIdsPerSyncAction): string[][][] {
	const batches: string[][][] = [];
	let current: string[][] = [];
	let size = 0;
	for (const group of groups) {
		if (current.length > 0 && size + group.length > limit) {
			batches.push(current);
			current = [];
			size = 0;
		}
		current.push(group);
		size += group.length;
	}
	if (current.length > 0) batches.push(current);
	return batches;
}

// ---- removal ----

/** Whether "Remove" may run: the list of stories inside has loaded and is empty. */
export function removalAllowed(children: readonly unknown[] | null): boolean {
	return children !== null && children.length === 0;
}
