// Who may see a stack and whether it is out: the visibility values, the publication
// state, the word the account uses for its stacks, and whether the editor draws in
// its dark look. Pure; the chooser and the icons are components beside it.

export const StackVisibility = {
	Private: 'private',
	CloseCircle: 'closeCircle',
	Paid: 'paid',
	Subscribers: 'subscribers',
	Unlisted: 'unlisted',
	Public: 'public'
} as const;
export type StackVisibility = (typeof StackVisibility)[keyof typeof StackVisibility];

export const stackVisibilities: readonly StackVisibility[] = Object.values(StackVisibility);

export function isStackVisibility(value: unknown): value is StackVisibility {
	return typeof value === 'string' && (stackVisibilities as readonly string[]).includes(value);
}

export type PublicationState = 'draft' | 'scheduled' | 'published';

/** "draft" without `publishedAt`, "scheduled" when it is after `now`, else "published". */
export function publicationStateOf(stack: { publishedAt?: unknown }, now: number = Date.now()): PublicationState {
	const at = instantOf(stack.publishedAt);
	if (at === undefined) return 'draft';
	return at > now ? 'scheduled' : 'published';
}

/** Milliseconds of a stored instant (number, date or date text), undefined when unset or unreadable. */
export function instantOf(value: unknown): number | undefined {
	if (value === null || value === undefined || value === '') return undefined;
	const ms = value instanceof Date ? value.getTime() : typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : Number.NaN;
	return Number.isFinite(ms) ? ms : undefined;
}

export interface Wordings {
	story?: string;
	space?: string;
	[key: string]: unknown;
}

/** The account's word for a stack of this type ("page" for pages). */
export function stackWordOf(type: string | undefined, wordings?: Wordings | null): string {
	if (type === 'page') return 'page';
	const word = type === 'story' ? wordings?.story : wordings?.space;
	if (typeof word === 'string' && word.trim() !== '') return word;
	return type === 'story' ? 'story' : 'space';
}

export function capitalize(text: string): string {
	return text.charAt(0).toUpperCase() + text.slice(1);
}

export const editorThemes = ['system', 'light', 'dark'] as const;
export type EditorTheme = (typeof editorThemes)[number];

const isTheme = (value: unknown): value is EditorTheme => typeof value === 'string' && (editorThemes as readonly string[]).includes(value);

interface ThemedAccount {
	theme?: unknown;
	properties?: { branding?: { defaultTheme?: unknown } | null; [key: string]: unknown } | null;
}

/** The branding's default theme, else the account's theme, else "system". */
export function editorThemeOf(account: ThemedAccount | null | undefined): EditorTheme {
	const branded = account?.properties?.branding?.defaultTheme;
	if (isTheme(branded)) return branded;
	if (isTheme(account?.theme)) return account.theme;
	return 'system';
}

/** A cover background decides by its own contrast; otherwise the account's theme does. */
export function isDarkEditing(
	account: ThemedAccount | null | undefined,
	cover?: { darkContrast?: unknown } | null,
	prefersDark = false
): boolean {
	if (cover) return Boolean(cover.darkContrast);
	const theme = editorThemeOf(account);
	return theme === 'dark' || (theme === 'system' && prefersDark);
}
