/**
 * Schemas of stack content as the service stores it: the stack fields the
 * content model relies on, the draft, blocks, compositions and stored slots.
 * These read records, so they are open: unknown fields are kept, missing
 * ones get the defaults of a new record. Foreign slot data (pastes, assistant
 * requests) goes through the strict slot schema instead. Pure.
 */
import { z } from 'zod';
import { blockTypes, slotTypes } from './content-types';

const gridLine = z.number().int().min(1).max(13);

export const CompositionEntrySchema = z.looseObject({
	gridColumnStart: gridLine,
	gridColumnEnd: gridLine,
	zIndex: z.number().int().optional(),
	name: z.string().nullable().optional()
});

const paddingSize = z.enum(['0', 's', 'm', 'l']);

export const CompositionSchema = z.looseObject({
	gridColumnStart: gridLine.optional(),
	gridColumnEnd: gridLine.optional(),
	padding: z.tuple([paddingSize, paddingSize]).optional(),
	offset: z.union([z.literal(-1), z.literal(0), z.literal(1)]).optional(),
	alignment: z.enum(['top', 'center', 'bottom']).optional(),
	slots: z.array(CompositionEntrySchema).default([])
});

const fullWidth = () => ({ gridColumnStart: 1, gridColumnEnd: 13, slots: [] });

const propertyValue = z.union([z.string(), z.number(), z.boolean(), z.null()]);

export const StoredSlotSchema = z.looseObject({
	id: z.string().min(1),
	name: z.string().nullable().optional(),
	type: z.enum(slotTypes),
	sorting: z.number().int().min(0).default(0),
	level: z.union([z.literal(0), z.literal(1)]).default(0),
	primaryMediaId: z.string().nullable().default(null),
	mediaIds: z.array(z.string()).default([]),
	text: z.string().default(''),
	properties: z.record(z.string(), propertyValue).default({}),
	get slots() {
		return z.array(StoredSlotSchema).default([]);
	}
});

export const BlockSchema = z.looseObject({
	id: z.string().min(1),
	type: z.enum(blockTypes),
	presetName: z.string().default('custom'),
	composition: CompositionSchema.default(fullWidth),
	compositionM: CompositionSchema.default(fullWidth),
	properties: z.record(z.string(), propertyValue).default({}),
	slots: z.array(StoredSlotSchema).default([]),
	backgroundColor: z.string().nullable().optional(),
	darkContrast: z.boolean().optional()
});

export const ContentDraftSchema = z.looseObject({
	title: z.string().optional(),
	facts: z.array(z.string()).optional(),
	blocks: z.array(BlockSchema).default([]),
	mediaIds: z.array(z.string()).default([]),
	detachedMediaIds: z.array(z.string()).optional(),
	darkContrast: z.boolean().optional(),
	cover: z.record(z.string(), z.unknown()).nullable().optional()
});

export const SpaceBlockSchema = z.looseObject({
	id: z.string().min(1),
	slots: z.array(StoredSlotSchema).default([]),
	composition: CompositionSchema.optional(),
	compositionM: CompositionSchema.optional()
});

export const stackVisibilities = ['public', 'unlisted', 'subscribers', 'closeCircle', 'paid', 'private'] as const;

export const StackSchema = z.looseObject({
	id: z.string().min(1),
	uid: z.string().min(1),
	type: z.enum(['story', 'space', 'page']),
	layout: z.string(),
	versionDraft: z.number().int().min(0).default(0),
	version: z.number().int().min(0).optional(),
	expiresAt: z.union([z.number(), z.string()]).nullable().optional(),
	visibility: z.enum(stackVisibilities).optional(),
	plumepassEnabled: z.boolean().optional(),
	seoTitle: z.string().nullable().optional(),
	seoDescription: z.string().nullable().optional(),
	contentDraft: ContentDraftSchema.default(() => ({ blocks: [], mediaIds: [] })),
	spaceBlock: SpaceBlockSchema.nullable().default(null),
	properties: z.record(z.string(), z.unknown()).default({})
});

/**
 * The shape every stack editor relies on when it opens a record from the service:
 * lists are lists, ids are texts, property bags are objects. Looser than the schemas
 * above (any layout, any slot type, no defaults), it only tells whether a record can
 * be shown at all; the editor route refuses one that cannot, with a message, instead
 * of failing half-way through drawing it.
 */
const readableSlotShape: z.ZodType = z.looseObject({
	id: z.string().min(1),
	type: z.string().optional(),
	text: z.string().nullable().optional(),
	mediaIds: z.array(z.string()).nullable().optional(),
	properties: z.record(z.string(), z.unknown()).nullable().optional(),
	get slots() {
		return z.array(readableSlotShape).optional();
	}
});

const readableBlockShape = z.looseObject({
	id: z.string().min(1),
	type: z.string().optional(),
	properties: z.record(z.string(), z.unknown()).nullable().optional(),
	slots: z.array(readableSlotShape).optional()
});

export const ReadableStackShape = z.looseObject({
	id: z.string().min(1),
	type: z.string().optional(),
	layout: z.string().nullable().optional(),
	path: z.string().nullable().optional(),
	versionDraft: z.number().optional(),
	contentDraft: z
		.looseObject({
			title: z.string().nullable().optional(),
			facts: z.array(z.string()).nullable().optional(),
			blocks: z.array(readableBlockShape).optional(),
			mediaIds: z.array(z.string()).nullable().optional()
		})
		.nullable()
		.optional(),
	spaceBlock: z.looseObject({ slots: z.array(readableSlotShape).optional() }).nullable().optional(),
	properties: z.record(z.string(), z.unknown()).nullable().optional()
});
