// What the share layer shows and sends: the preview of a stack, the address of each
// share target, the community placement states with their labels and actions, and the
// text of a failed placement call. Pure.

import { HttpError, ValidationException } from '$lib/api/errors';
import { stackWordOf, type Wordings } from '$lib/publish/visibility';

export type ShareTarget = 'whatsapp' | 'email' | 'twitter' | 'facebook' | 'linkedin';

export interface ShareTargetInfo {
	target: ShareTarget;
	title: string;
	label: string;
	color: string;
}

export const shareTargets: readonly ShareTargetInfo[] = [
	{ target: 'whatsapp', title: 'Share to WhatsApp', label: 'WhatsApp', color: '#25D366' },
	{ target: 'email', title: 'Share via Email', label: 'Email', color: '#555555' },
	{ target: 'twitter', title: 'Share to Twitter', label: 'X', color: '#000000' },
	{ target: 'facebook', title: 'Share to Facebook', label: 'Facebook', color: '#3B5998' },
	{ target: 'linkedin', title: 'Share to LinkedIn', label: 'LinkedIn', color: '#0A66C2' }
];

export const emailSubject = 'Check out this link';

/** The address that shares `url` to a target; every value is encoded as a URI component. */
export function shareAddress(target: ShareTarget, url: string): string {
	const value = encodeURIComponent(url);
	switch (target) {
		case 'whatsapp':
			return `https://api.whatsapp.com/send?text=${value}`;
		case 'email':
			return `mailto:?subject=${encodeURIComponent(emailSubject)}&body=${value}`;
		case 'twitter':
			return `https://x.com/intent/tweet?url=${value}`;
		case 'facebook':
			return `https://www.facebook.com/sharer/sharer.php?u=${value}`;
		case 'linkedin':
			return `https://www.linkedin.com/shareArticle?url=${value}`;
	}
}

/** Whether an address may be handed to the system: web pages and mail only. */
export function isShareableAddress(address: string): boolean {
	try {
		return ['http:', 'https:', 'mailto:'].includes(new URL(address).protocol);
	} catch {
		return false;
	}
}

/** Text of a value that may hold markup: tags removed, spaces trimmed. */
export function plainText(value: unknown): string {
	return typeof value === 'string' ? value.replace(/<[^>]*>/g, '').trim() : '';
}

export interface SharePreview {
	title: string;
	url: string;
	text: string;
	imageUrl: string;
}

interface ShareableStack {
	type?: string;
	url?: unknown;
	seoDescription?: unknown;
	content?: { title?: unknown; thumbnailUrl?: unknown; seoDescription?: unknown; blocks?: unknown } | null;
	[key: string]: unknown;
}

function firstLeadIn(blocks: unknown): string {
	if (!Array.isArray(blocks) || blocks.length === 0) return '';
	const first = blocks[0] as { leadIn?: unknown; properties?: { leadIn?: unknown } } | null;
	return plainText(first?.properties?.leadIn ?? first?.leadIn);
}

/** The preview card of a stack: its published title, address, short text and image. */
export function sharePreviewOf(stack: ShareableStack, wordings: Wordings | null | undefined, brand: string): SharePreview {
	const content = stack.content ?? {};
	const text =
		plainText(stack.seoDescription ?? content.seoDescription) ||
		firstLeadIn(content.blocks) ||
		`Check out this ${stackWordOf(stack.type, wordings)} on ${brand}.`;
	return {
		title: plainText(content.title) || 'Untitled',
		url: typeof stack.url === 'string' ? stack.url : '',
		text,
		imageUrl: typeof content.thumbnailUrl === 'string' ? content.thumbnailUrl : ''
	};
}

export type PlacementState = 'none' | 'pending' | 'approved' | 'rejected';

export interface Placement {
	community: { id: string; name: string };
	space: { id: string; title: string };
	state: PlacementState;
}

export const placementLabels: Readonly<Record<PlacementState, string>> = {
	none: '',
	pending: 'Waiting for the community',
	approved: 'Shared',
	rejected: 'Declined'
};

/** The button a row offers: "Offer" while not placed, "Withdraw" while waiting or shared, none once declined. */
export function placementAction(state: PlacementState): 'Offer' | 'Withdraw' | null {
	if (state === 'none') return 'Offer';
	if (state === 'rejected') return null;
	return 'Withdraw';
}

/** The state shown at once when the row's button is pressed. */
export function placementStateAfterPress(state: PlacementState): PlacementState {
	return state === 'none' ? 'pending' : 'none';
}

export function isPlacementState(value: unknown): value is PlacementState {
	return value === 'none' || value === 'pending' || value === 'approved' || value === 'rejected';
}

/** The placements of a list reply that can be shown; anything malformed is left out. */
export function placementsOf(reply: unknown): Placement[] {
	const items = (reply as { items?: unknown } | null | undefined)?.items;
	if (!Array.isArray(items)) return [];
	return items.flatMap((item) => {
		const row = item as { community?: { id?: unknown; name?: unknown }; space?: { id?: unknown; title?: unknown }; state?: unknown };
		if (typeof row?.community?.id !== 'string' || typeof row.space?.id !== 'string' || !isPlacementState(row.state)) return [];
		return [
			{
				community: { id: row.community.id, name: plainText(row.community.name) },
				space: { id: row.space.id, title: plainText(row.space.title) },
				state: row.state
			}
		];
	});
}

export const genericPlacementFailure = 'That did not work. Try again.';

/**
 * What a failed offer or withdrawal says: a validation error's first message; for a
 * rate limit with a number of seconds to wait, the message and when to try again (in
 * whole minutes, at least one), unless the message already says to try again; else
 * the error's message.
 */
export function placementFailureText(error: unknown): string {
	if (error instanceof ValidationException) return error.first() || genericPlacementFailure;
	const message = error instanceof Error ? error.message.trim() : '';
	const details = error instanceof HttpError ? (error.details as { retryAfterSeconds?: unknown } | null | undefined) : undefined;
	const seconds = details?.retryAfterSeconds;
	const rateLimited = error instanceof HttpError && error.code === 'rate_limited' && typeof seconds === 'number' && Number.isFinite(seconds);
	if (rateLimited && message && !/try again/i.test(message)) {
		const minutes = Math.max(1, Math.ceil(seconds / 60));
		return `${message.replace(/\.$/, '')}. Try again in ${minutes} minute${minutes === 1 ? '' : 's'}.`;
	}
	return message || genericPlacementFailure;
}
