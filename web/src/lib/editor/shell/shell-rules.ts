/**
 * The visual editor shell's decisions, apart from its components: the dark editor look,
 * whether the scale view applies, the cover nudge before a first publish, the publish
 * button's label and rules, the switch menus' items, and the stack's word in messages.
 * Pure: records and times in, values out.
 */
import { format } from 'date-fns';
import type { Account, StackRecord } from '$lib/api/records';
import type { StackSummary } from '$lib/api/stack-lists';
import { withZoneName } from '$lib/publish/time-zones';
import { capitalize, isDarkEditing, stackWordOf } from '$lib/publish/visibility';
import { accountWordings } from '$lib/stack-create/account-words';
import type { TypedField } from '$lib/frame/top-bar-registry.svelte';
import type { EditorMode } from '../editor-mode';
import { appPath } from '$lib/links/links';
import { shownName } from '$lib/ui/text';

/**
 * Whether the editor looks dark (the shared editor look): a draft with a background
 * decides by its own flag; otherwise the account's theme (with the system preference
 * for "system"). Null until both the account and the stack are known.
 */
export function darkContrast(stack: StackRecord | null | undefined, account: Account | null | undefined, systemDark: boolean): boolean | null {
	if (!stack || !account) return null;
	const draft = stack.contentDraft as { background?: unknown; darkContrast?: unknown } | undefined;
	const themed = account as { theme?: unknown; properties?: { branding?: { defaultTheme?: unknown } | null } | null };
	return isDarkEditing(themed, draft?.background ? { darkContrast: draft.darkContrast === true } : null, systemDark);
}

export function scaleViewEnabled(mode: EditorMode, stack: StackRecord | null | undefined): boolean {
	if (mode === 'moment') return false;
	return mode === 'space' || (stack?.contentDraft?.blocks?.length ?? 0) > 0;
}

function layoutOf(stack: StackRecord | null | undefined): string {
	const layout = stack?.layout ?? (stack?.properties as { layout?: unknown } | undefined)?.layout;
	return typeof layout === 'string' ? layout : '';
}

export function hasCover(stack: StackRecord): boolean {
	const cover = (stack.contentDraft as { cover?: { mediaId?: unknown; imageUrl?: unknown } | null } | undefined)?.cover;
	return Boolean(cover?.mediaId || cover?.imageUrl || stack.thumbnailMediaId);
}

/** A story of a zine space published for the first time without a cover asks for one first. */
export function needsCoverNudge(stack: StackRecord, parent: StackRecord | null | undefined): boolean {
	return layoutOf(stack) !== 'print-zine' && layoutOf(parent) === 'zine' && !stack.publishedAt && !hasCover(stack);
}

function time(value: unknown): number | null {
	if (typeof value === 'number') return value;
	if (typeof value === 'string') {
		const parsed = Date.parse(value);
		return Number.isNaN(parsed) ? null : parsed;
	}
	return null;
}

export function isScheduled(stack: StackRecord, now: number): boolean {
	const at = time(stack.publishedAt);
	return stack.type === 'story' && at !== null && at > now;
}

export interface PublishButtonInput {
	stack: StackRecord;
	canPublish: boolean;
	isSaving: boolean;
	/** Whether the action store holds records of this stack (unpublished edits). */
	hasActions: boolean;
	/** The kind of focused field of this stack holding typed text that leaving it saves: an edit too, from its first key. */
	typing?: TypedField;
	now: number;
}

export interface PublishButtonState {
	shown: boolean;
	disabled: boolean;
	label: string;
	tooltip: string;
}

function stamp(at: number): { date: string; time: string } {
	return { date: format(at, 'dd. MMM yy'), time: format(at, 'HH:mm') };
}

export function publishButton({ stack, canPublish, isSaving, hasActions, typing, now }: PublishButtonInput): PublishButtonState {
	const story = stack.type === 'story';
	const page = stack.type === 'page';
	const publishedAt = time(stack.publishedAt);
	const title = stack.contentDraft?.title ?? stack.title;
	const edited = hasActions || typing !== undefined;
	const shown =
		canPublish &&
		(story || page || typing === 'title' || title !== stack.publishedTitle || (stack.type === 'space' && publishedAt === null));
	const scheduled = isScheduled(stack, now);
	// A published story or page without new edits has nothing to publish (its label says
	// when it went out); a draft never published, or taken back, can go out as it is.
	const disabled = isSaving || ((story || page) && !edited && !scheduled && publishedAt !== null);
	let label: string;
	if (isSaving) label = 'Saving...';
	else if (scheduled && edited) label = 'Update Scheduled Version';
	else if (scheduled) label = `Scheduled on ${stamp(publishedAt!).date} at ${withZoneName(stamp(publishedAt!).time, publishedAt!)}`;
	else if (publishedAt !== null && !edited) label = `Published on ${stamp(publishedAt).date} at ${stamp(publishedAt).time}`;
	else label = story ? 'Publish…' : 'Publish';
	return { shown, disabled, label, tooltip: story ? 'Review publish options' : 'Publish' };
}

/**
 * Every label the publish button can take while the story is edited (saving or not, with
 * edits or without; three at most). The button is as wide as the widest, so a save that changes its label
 * moves no button beside it: a click pressed before the change and released after it still
 * lands on the button it was aimed at.
 */
export function publishButtonLabels(input: Omit<PublishButtonInput, 'isSaving' | 'hasActions'>): string[] {
	const labels = [false, true].flatMap((isSaving) => [false, true].map((hasActions) => publishButton({ ...input, isSaving, hasActions }).label));
	return [...new Set(labels)];
}

/** "(Draft)" for a stack never published, "Published, <date>" for a published story. */
/**
 * Whether the top bar offers "Paid access": for a paid space, or a paid story in a space
 * that is not paid itself (a paid space's paywall already covers its stories).
 */
export function offersPaidAccess(stack: StackRecord, parent: StackRecord | null | undefined): boolean {
	if (stack.visibility !== 'paid') return false;
	return stack.type === 'space' || parent?.visibility !== 'paid';
}

export function titleState(stack: StackRecord): string {
	const publishedAt = time(stack.publishedAt);
	if (publishedAt === null) return '(Draft)';
	if (stack.type === 'story' && stack.publicationState === 'published') return `Published, ${format(publishedAt, 'dd. MMM yy')}`;
	return '';
}

export interface SwitchMenuItem {
	id: string;
	label: string;
	/** Where the item leads, or null when the listed path is not a link. */
	href: string | null;
	current: boolean;
}

export interface SwitchSource {
	id: string;
	title?: unknown;
	slug?: unknown;
	path?: unknown;
	type?: unknown;
}

/** A switch-menu entry of a stack summary, which names its own stack in `stackId`; a page is reached by its path without the leading slash. */
export function switchSourceOf(summary: StackSummary): SwitchSource {
	return {
		id: String(summary.stackId ?? summary.id),
		title: summary.title,
		path: summary.path,
		slug: typeof summary.path === 'string' ? summary.path.replace(/^\/+/, '') : undefined,
		type: summary.type
	};
}

const untitled: Readonly<Record<string, string>> = { space: 'Untitled Space', story: 'Untitled Story', page: 'Untitled Page' };

function itemOf(source: SwitchSource, currentId: string): SwitchMenuItem {
	const kind = typeof source.type === 'string' ? source.type : 'story';
	const title = typeof source.title === 'string' ? shownName(source.title).trim() : '';
	const href = appPath(kind === 'page' ? `/${typeof source.slug === 'string' ? source.slug : ''}` : source.path) ?? null;
	return { id: source.id, label: title || untitled[kind] || 'Untitled Story', href, current: source.id === currentId };
}

/**
 * The items of a switch menu: the open stack's own entry replaces its listed entry, or
 * comes first when the list lacks it. A menu with one item or none is not shown.
 */
export function switchMenuItems(listed: readonly SwitchSource[], open: SwitchSource | null): SwitchMenuItem[] {
	const currentId = open?.id ?? '';
	const items = listed.map((source) => itemOf(open && source.id === open.id ? open : source, currentId));
	if (open && !listed.some((source) => source.id === open.id)) items.unshift(itemOf(open, currentId));
	return items;
}

/** The stack's word (page, story, space) in the account's own wording, capitalised on request. */
export function stackWord(stack: StackRecord, account: Account | null | undefined, capitalised = false): string {
	const word = stackWordOf(typeof stack.type === 'string' ? stack.type : 'story', accountWordings(account));
	return capitalised ? capitalize(word) : word;
}

/**
 * Whose time the editor counts toward a stack: the signed-in owner's, for a story of any
 * layout that does not expire; null for everything else.
 */
export function creationTimeOwner(stack: StackRecord | null | undefined, account: Account | null | undefined): string | null {
	if (!stack || !account?.id || stack.type !== 'story' || stack.uid !== account.id) return null;
	return stack.expiresAt === null || stack.expiresAt === undefined ? account.id : null;
}

/** The toast after a publish: the stack is out now, or scheduled for the time it will go out. */
export function publishedText(stack: StackRecord, account: Account | null | undefined, now: number): string {
	const word = stackWord(stack, account, true);
	const at = time(stack.publishedAt);
	if (at !== null && at > now) return `${word} is scheduled for ${stamp(at).date} at ${withZoneName(stamp(at).time, at)}.`;
	return `${word} has been published.`;
}

/** Whether a direct publish ends in the "published" notice rather than a toast. */
export function showsPublishedNotice(stack: StackRecord, parent: StackRecord | null | undefined, withDate: boolean, now: number): boolean {
	if (withDate || !parent) return false;
	const live = (record: StackRecord) => {
		const at = time(record.publishedAt);
		return record.visibility === 'public' && at !== null && at <= now;
	};
	return live(stack) && live(parent);
}

/** Whether a successful story publish shows the live view (a URL, published not in the future). */
export function storyLiveUrl(stack: StackRecord, now: number): string | null {
	const at = time(stack.publishedAt);
	if (stack.type !== 'story' || typeof stack.url !== 'string' || !stack.url || at === null || at > now) return null;
	return stack.url;
}
