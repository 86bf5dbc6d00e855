// What the editor shell hands the carousel editor: the story and its media (with display
// addresses), the publication and creator names without tags, the account's custom
// colours and their saving, and the service base with the session's headers. Pure apart
// from the functions passed in.

import type { Account, ServiceRecord, StackRecord } from '$lib/api/records';
import { preferredMediaDisplayUrl } from '$lib/boards/renditions';
import { stripTags } from '$lib/ui/text';

export interface CarouselHostInput {
	stack: StackRecord;
	space: StackRecord | null;
	account: Account | null;
	media: readonly ServiceRecord[];
	apiBaseUrl: string;
	authHeaders: () => HeadersInit | undefined;
	saveBrandColors: (colors: string[]) => Promise<unknown>;
	onclose: (prepared: boolean) => void;
}

const plain = (value: unknown) => (typeof value === 'string' ? stripTags(value).trim() : '');

/** The account's saved custom colours ("#rrggbb" texts only). */
export function accountCustomColors(account: Account | null): string[] {
	const branding = (account?.properties as { branding?: { customColors?: unknown } } | undefined)?.branding;
	const colors = branding?.customColors;
	return Array.isArray(colors) ? colors.filter((color): color is string => typeof color === 'string' && /^#[0-9a-f]{6}$/i.test(color)) : [];
}

export function carouselHostProps(input: CarouselHostInput) {
	const spaceTitle = plain((input.space?.contentDraft as { title?: unknown } | undefined)?.title) || plain(input.space?.title);
	const creator = plain(input.account?.name) || plain(input.account?.username);
	return {
		stack: input.stack as never,
		media: input.media.map((record) => {
			let url: string | undefined;
			try {
				url = record.type === 'image' ? preferredMediaDisplayUrl(record as never) || undefined : undefined;
			} catch {
				url = undefined;
			}
			return { ...record, url: (record.url as string | undefined) ?? url };
		}),
		publication: spaceTitle || creator,
		creator,
		brandColors: accountCustomColors(input.account),
		apiBaseUrl: input.apiBaseUrl ? `${input.apiBaseUrl.replace(/\/+$/, '')}` : '/api',
		authHeaders: input.authHeaders,
		onbrandcolorschange: (colors: string[]) => input.saveBrandColors(colors),
		onclose: ({ prepared }: { prepared: boolean }) => input.onclose(prepared)
	};
}
