/**
 * The shapes of stack content as the editing actions read and write it: the
 * draft, its blocks, their slots and the grid compositions, the named changes
 * of a stack's content, and the action records and operations that carry every
 * edit. Only the fields the content model relies on are typed; every record is open so that fields the
 * service adds travel through unchanged. Pure types, usable from any module.
 */

export const slotTypes = [
	'empty',
	'media',
	'gallery',
	'list',
	'text',
	'headline',
	'article',
	'product',
	'embed'
] as const;
export type SlotType = (typeof slotTypes)[number];

export const textLikeSlotTypes: readonly SlotType[] = ['text', 'headline', 'article'];
export const containerSlotTypes: readonly SlotType[] = ['gallery', 'list'];

export const blockTypes = [
	'print-page',
	'article',
	'hero',
	'grid',
	'foursquare',
	'subscribe',
	'paywall',
	'gift',
	'page-hero-section',
	'page-profile-picture-section',
	'page-kinetic-gallery-section',
	'page-text-section',
	'page-lead-in-section',
	'page-cta-section',
	'page-footer-section',
	'page-featured-content-section',
	'page-headline-section'
] as const;
export type BlockType = (typeof blockTypes)[number];

export type PropertyValue = string | number | boolean | null;
export type Properties = Record<string, PropertyValue>;

export type PaddingSize = '0' | 's' | 'm' | 'l';
export type VerticalAlignment = 'top' | 'center' | 'bottom';

/** Where one slot sits on the 12-column grid (grid lines 1 to 13). */
export interface CompositionEntry {
	gridColumnStart: number;
	gridColumnEnd: number;
	zIndex?: number;
	name?: string | null;
	[key: string]: unknown;
}

export interface Composition {
	gridColumnStart?: number;
	gridColumnEnd?: number;
	padding?: [PaddingSize, PaddingSize];
	offset?: -1 | 0 | 1;
	alignment?: VerticalAlignment;
	slots: CompositionEntry[];
	[key: string]: unknown;
}

export interface Slot {
	id: string;
	name?: string | null;
	type: SlotType;
	sorting: number;
	level: 0 | 1;
	primaryMediaId: string | null;
	mediaIds: string[];
	productId?: string | null;
	productUrl?: string | null;
	thumbnailUrl?: string | null;
	caption?: string | null;
	text: string;
	properties: Properties;
	slots: Slot[];
	[key: string]: unknown;
}

export interface Block {
	id: string;
	type: BlockType;
	presetName: string;
	composition: Composition;
	compositionM: Composition;
	properties: Properties;
	slots: Slot[];
	backgroundColor?: string | null;
	darkContrast?: boolean;
	[key: string]: unknown;
}

export interface ContentDraft {
	title?: string;
	facts?: string[];
	blocks: Block[];
	mediaIds: string[];
	detachedMediaIds?: string[];
	background?: unknown;
	darkContrast?: boolean;
	cover?: Record<string, unknown> | null;
	[key: string]: unknown;
}

export interface SpaceBlock {
	id: string;
	slots: Slot[];
	composition?: Composition;
	compositionM?: Composition;
	[key: string]: unknown;
}

export type StackType = 'story' | 'space' | 'page';

export interface Stack {
	id: string;
	uid: string;
	type: StackType;
	layout: string;
	versionDraft: number;
	contentDraft: ContentDraft;
	spaceBlock: SpaceBlock | null;
	properties: Record<string, unknown>;
	[key: string]: unknown;
}

/** Where a block or slot mutation looks: blocks default to the draft, slots to "any". */
export type ContentScope = 'contentDraft' | 'spaceBlock';
export type SlotScope = ContentScope | 'any';

/** One small named change of a stack's draft, space block or properties. */
export type StackContentMutation =
	| { op: 'replaceContentDraft'; contentDraft: ContentDraft }
	| { op: 'setContentDraftFields'; fields: Partial<ContentDraft> }
	| { op: 'setContentMediaIds'; mediaIds: string[] }
	| { op: 'setContentDetachedMediaIds'; detachedMediaIds: string[] }
	| { op: 'replaceSpaceBlock'; spaceBlock: SpaceBlock | null }
	| { op: 'setStackProperties'; properties: Record<string, unknown> }
	| { op: 'unsetStackProperties'; keys: string[] }
	| { op: 'replaceStackProperties'; properties: Record<string, unknown> }
	| { op: 'insertBlock'; block: Block; index?: number }
	| { op: 'removeBlock'; blockId: string }
	| { op: 'replaceBlock'; blockId: string; block: Block | SpaceBlock; scope?: ContentScope }
	| { op: 'setBlockFields'; blockId: string; fields: Record<string, unknown>; scope?: ContentScope }
	| { op: 'setBlockProperties'; blockId: string; properties: Properties; scope?: ContentScope }
	| { op: 'setBlockComposition'; blockId: string; compositionType: string; composition: Composition; scope?: ContentScope }
	| { op: 'reorderBlocks'; blockIds: string[] }
	| { op: 'insertSlot'; blockId: string; slot: Slot; index?: number; scope?: ContentScope }
	| { op: 'removeSlot'; slotId: string; scope?: SlotScope }
	| { op: 'replaceSlot'; slotId: string; slot: Slot; scope?: SlotScope }
	| { op: 'setSlotFields'; slotId: string; fields: Record<string, unknown>; scope?: SlotScope }
	| { op: 'setSlotProperties'; slotId: string; properties: Properties; scope?: SlotScope };

export const operationTypes = [
	'create',
	'update',
	'delete',
	'expire',
	'restore',
	'attach',
	'detach',
	'updatePivot',
	'reorder',
	'updateContent'
] as const;
export type OperationType = (typeof operationTypes)[number];

/** One recorded change that running an action made to a repository. */
export interface Operation {
	type: OperationType;
	/** Repository name of the target: "stack", "media", "action", ... */
	targetType: string;
	targetId: string;
	data?: unknown;
	/** Older spelling of `data`, read where `data` is absent. */
	newValue?: unknown;
	[key: string]: unknown;
}

/** The plain record of one edit as it travels and is stored. */
export interface ActionRecord {
	id: string;
	uid: string;
	name: string;
	/** "stack" or "board": the kind of the edited object. */
	objectType: string;
	objectId: string;
	/** The object id for stacks, "" for boards. */
	stackId: string;
	payload: Record<string, unknown>;
	senderId: string;
	operations: Operation[];
	reverseOps: Operation[];
	contentJson: Record<string, unknown> | null;
	/** The subject version this action produced (the first action gives 1). */
	version: number;
	isProcessed: boolean;
	expiresAt: number | null;
	createdAt?: number;
	updatedAt?: number;
	[key: string]: unknown;
}

export function isTextLikeSlotType(type: string): boolean {
	return (textLikeSlotTypes as readonly string[]).includes(type);
}

export function isContainerSlotType(type: string): boolean {
	return (containerSlotTypes as readonly string[]).includes(type);
}
