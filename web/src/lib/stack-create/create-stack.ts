// The create dialog's rules, apart from the screen: what is being created, which
// layout goes to the service, the word the texts use, which steps exist, how the
// dialog opens (listing or making the space a story goes into), and what a submit
// sends. Pure: the service calls come in as functions.

import { HttpError, ValidationException } from '$lib/api/errors';
import { isSpaceLayout, spaceLayoutOf, storyLayoutFor } from '$lib/content/space-layouts';
import { stackTitle } from '$lib/content/stack-title';
import { translate } from '$lib/messages';
import { indefiniteArticle } from '$lib/ui/text';
import { accountSpaceWord, accountStoryWord } from './account-words';

export type CreateStackType = 'space' | 'story' | 'page';
export type CreateStep = 'type' | 'space' | 'title';

/** A space as the dialog needs it: a service stack record of type space. */
export interface SpaceChoice {
	id: string;
	slug?: string | null;
	url?: string | null;
	properties?: Record<string, unknown> | null;
	contentDraft?: { title?: unknown } | null;
	[key: string]: unknown;
}

export interface CreateInputs {
	type?: CreateStackType | null;
	space?: SpaceChoice | null;
	layout?: string | null;
	selectSpace?: boolean;
}

export interface CreateChoices {
	/** The space layout picked at step "type". */
	spaceLayout?: string | null;
	/** The space picked at step "space", or made or found while opening. */
	chosenSpace?: SpaceChoice | null;
}

type AccountLike = object | null | undefined;

/** A space is created when asked for, or when nothing names a parent or asks for one. */
export function createsSpace({ type, space, selectSpace = false }: CreateInputs): boolean {
	return type === 'space' || (!type && !space && !selectSpace);
}

/** The space the stack goes into: the one chosen in the dialog, else the given one. */
export function targetSpace(inputs: CreateInputs, choices: CreateChoices): SpaceChoice | null {
	return choices.chosenSpace ?? inputs.space ?? null;
}

/**
 * The layout sent with the create call: the chosen space layout for a space; a print
 * zine stays one; else the story layout of the target space, else the given layout.
 */
export function layoutToSend(inputs: CreateInputs, choices: CreateChoices): string | null {
	if (createsSpace(inputs)) return choices.spaceLayout && isSpaceLayout(choices.spaceLayout) ? choices.spaceLayout : null;
	if (inputs.layout === 'print-zine') return 'print-zine';
	const spaceLayout = spaceLayoutOf(targetSpace(inputs, choices));
	if (spaceLayout) return storyLayoutFor(spaceLayout);
	return inputs.layout || null;
}

/** The word for what is created, as the heading, placeholder and progress text use it. */
export function createdWord(inputs: CreateInputs, choices: CreateChoices, account: AccountLike): string {
	if (inputs.type === 'page') return 'page';
	if (createsSpace(inputs)) return accountSpaceWord(account);
	const layout = layoutToSend(inputs, choices);
	if (layout) return translate(`layout.${layout}`);
	// A story stays a story while its space is still to be chosen.
	if (targetSpace(inputs, choices) || inputs.type === 'story') return accountStoryWord(account);
	return accountSpaceWord(account);
}

/** The title field's placeholder for the word: "An issue title...", "A moment title...". */
export function titlePlaceholder(word: string): string {
	const lower = word.toLowerCase();
	return `${indefiniteArticle(lower)} ${lower} title...`;
}

/** The steps in order, given how many spaces the account has (null while unknown). */
export function stepsOf(inputs: CreateInputs, spaceCount: number | null): CreateStep[] {
	const steps: CreateStep[] = [];
	if (createsSpace(inputs)) steps.push('type');
	else if (inputs.selectSpace && !inputs.space && spaceCount !== null && spaceCount > 1) steps.push('space');
	steps.push('title');
	return steps;
}

/** A space's name in the picker: its title (draft, else published), else its slug. */
export function spaceTitleOf(space: SpaceChoice): string {
	return stackTitle(space) || String(space.slug ?? '');
}

export interface OpeningDeps {
	listSpaces: () => Promise<SpaceChoice[]>;
	/** Makes the account's first space ("Untitled"). */
	createFirstSpace: () => Promise<SpaceChoice>;
}

export interface Opening {
	step: CreateStep;
	spaces: SpaceChoice[];
	chosenSpace: SpaceChoice | null;
}

/**
 * Where the dialog starts. A space starts at its layout; a story whose space is to be
 * picked lists the spaces: none makes an "Untitled" one, one is taken at once, several
 * are offered. Failures of the service calls are thrown to the caller.
 */
export async function openingOf(inputs: CreateInputs, deps: OpeningDeps): Promise<Opening> {
	if (createsSpace(inputs)) return { step: 'type', spaces: [], chosenSpace: null };
	if (!inputs.selectSpace || inputs.space) return { step: 'title', spaces: [], chosenSpace: null };
	const spaces = await deps.listSpaces();
	if (spaces.length === 0) {
		const made = await deps.createFirstSpace();
		return { step: 'title', spaces: [made], chosenSpace: made };
	}
	if (spaces.length === 1) return { step: 'title', spaces, chosenSpace: spaces[0] };
	return { step: 'space', spaces, chosenSpace: null };
}

export interface CreateRequest {
	spaceId?: string;
	type?: CreateStackType;
	layout?: string;
	title: string;
}

/** The create call's body: each field only when known. */
export function createRequestOf(inputs: CreateInputs, choices: CreateChoices, title: string): CreateRequest {
	const request: CreateRequest = { title };
	const space = createsSpace(inputs) ? null : targetSpace(inputs, choices);
	if (space) request.spaceId = space.id;
	if (inputs.type) request.type = inputs.type;
	const layout = layoutToSend(inputs, choices);
	if (layout) request.layout = layout;
	return request;
}

export const minimumTitleLength = 2;

/** Whether the typed title is long enough to create with (spaces around it do not count). */
export function titleLongEnough(title: string): boolean {
	return [...title.trim()].length >= minimumTitleLength;
}

/** The service's own words for an HTTP or validation failure; otherwise the fallback. */
export function serviceFailureText(error: unknown, fallback: string): string {
	if (error instanceof ValidationException) return error.first() || error.message || fallback;
	if (error instanceof HttpError) return error.message || fallback;
	return fallback;
}
