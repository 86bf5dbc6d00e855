// The words an account uses for its stories and spaces ("story", "issue", "space",
// "magazine"), from the account's `properties.wordings`. Pure.

export interface AccountWordings {
	story?: string;
	stories?: string;
	space?: string;
	spaces?: string;
	[key: string]: unknown;
}

type AccountLike = object | null | undefined;

/** The account's wordings record; anything that is not a record counts as none. */
export function accountWordings(account: AccountLike): AccountWordings {
	const properties = (account as { properties?: unknown } | null | undefined)?.properties;
	const wordings = (properties as { wordings?: unknown } | null | undefined)?.wordings;
	return wordings && typeof wordings === 'object' ? (wordings as AccountWordings) : {};
}

function wordOf(value: unknown, fallback: string): string {
	return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
}

export function accountStoryWord(account: AccountLike, plural = false): string {
	const wordings = accountWordings(account);
	return plural ? wordOf(wordings.stories, 'stories') : wordOf(wordings.story, 'story');
}

export function accountSpaceWord(account: AccountLike, plural = false): string {
	const wordings = accountWordings(account);
	return plural ? wordOf(wordings.spaces, 'spaces') : wordOf(wordings.space, 'space');
}
