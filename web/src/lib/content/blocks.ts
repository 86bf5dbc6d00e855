/**
 * Making new blocks and slots with every field filled in, and the small
 * read-only questions asked of a block (its text classes). Pure functions;
 * ids come from `newContentId` unless the caller gives one.
 */
import { newContentId } from './content-id';
import type { Block, BlockType, Composition, Slot } from './content-types';

export function fullWidthComposition(): Composition {
	return { gridColumnStart: 1, gridColumnEnd: 13, slots: [] };
}

/** A block with every missing field given its default. */
export function newBlock(fields: Partial<Block> & { type: BlockType }): Block {
	return {
		...fields,
		id: fields.id || newContentId(),
		type: fields.type,
		presetName: fields.presetName ?? 'custom',
		composition: fields.composition ?? fullWidthComposition(),
		compositionM: fields.compositionM ?? fullWidthComposition(),
		properties: fields.properties ?? {},
		slots: fields.slots ?? []
	};
}

/**
 * A slot with every missing field given its default. Media never carry over:
 * a new slot always starts without media, whatever the caller passed.
 */
export function newSlot(fields: Partial<Slot> = {}): Slot {
	return {
		...fields,
		id: fields.id || newContentId(),
		type: fields.type ?? 'empty',
		level: fields.level ?? 0,
		sorting: fields.sorting ?? 0,
		properties: fields.properties ?? {},
		text: fields.text ?? '',
		slots: fields.slots ?? [],
		primaryMediaId: null,
		mediaIds: []
	};
}

export const textSizes = ['small', 'normal', 'large'] as const;
const textSizeClasses = new Set(['small', 'large']);
const textAlignments = new Set(['left', 'center', 'right', 'justified']);

/** The class list of a block's text, from its `textSize` and `alignment` properties. */
export function textClassesOf(block: Pick<Block, 'properties'>): string[] {
	const classes: string[] = [];
	const size = block.properties?.textSize;
	if (typeof size === 'string' && textSizeClasses.has(size)) classes.push(size);
	const alignment = block.properties?.alignment;
	if (typeof alignment === 'string' && textAlignments.has(alignment)) classes.push(`align-${alignment}`);
	return classes;
}
