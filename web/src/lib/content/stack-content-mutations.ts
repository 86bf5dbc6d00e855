/**
 * Applying stack content mutations: the small named changes of a stack's
 * draft, space block and properties that actions express their effect in.
 * The same list travels inside processed actions, so every client and the
 * service apply the identical change. Mutations change the given stack in
 * place, because stored stacks are shared objects (the editor, the block and
 * slot maps hold the same blocks); a failing mutation throws and leaves the
 * earlier ones applied, and the caller reloads the stack to repair that.
 * Values are deep-copied before they are stored. Pure functions.
 */
import { assignWithoutPrototypeKeys, copyWithoutPrototypeKeys } from './clipboard-guard';
import type {
	Block,
	ContentDraft,
	ContentScope,
	SlotScope,
	Slot,
	SpaceBlock,
	Stack,
	StackContentMutation
} from './content-types';

/** Which parts of the stack a list of mutations changed. */
export interface TouchedStackParts {
	contentDraft: boolean;
	spaceBlock: boolean;
	properties: boolean;
}

type MutableStack = Pick<Stack, 'contentDraft' | 'spaceBlock' | 'properties'>;

/**
 * Applies the mutations in order to the stack, in place, and says which parts
 * they touched. Throws on the first failing mutation ("Block not found: …",
 * "Slot not found: …", "Unsupported stack content mutation: …"); the mutations
 * before it stay applied.
 */
export function applyStackContentMutations(
	stack: MutableStack,
	mutations: readonly StackContentMutation[]
): TouchedStackParts {
	const touched: TouchedStackParts = { contentDraft: false, spaceBlock: false, properties: false };
	for (const mutation of mutations) applyOne(stack, mutation, touched);
	return touched;
}

/** The parts a repository writes back after the mutations, for one update of the stack record. */
export function touchedStackFields(stack: MutableStack, touched: TouchedStackParts): Partial<MutableStack> {
	const fields: Partial<MutableStack> = {};
	if (touched.contentDraft) fields.contentDraft = stack.contentDraft;
	if (touched.spaceBlock) fields.spaceBlock = stack.spaceBlock;
	if (touched.properties) fields.properties = stack.properties;
	return fields;
}

function applyOne(stack: MutableStack, mutation: StackContentMutation, touched: TouchedStackParts): void {
	const copy = copyWithoutPrototypeKeys;
	switch (mutation.op) {
		case 'replaceContentDraft':
			stack.contentDraft = copy(mutation.contentDraft);
			touched.contentDraft = true;
			return;
		case 'setContentDraftFields':
			assignWithoutPrototypeKeys(draftOf(stack), mutation.fields);
			touched.contentDraft = true;
			return;
		case 'setContentMediaIds':
			draftOf(stack).mediaIds = copy(mutation.mediaIds);
			touched.contentDraft = true;
			return;
		case 'setContentDetachedMediaIds':
			draftOf(stack).detachedMediaIds = copy(mutation.detachedMediaIds);
			touched.contentDraft = true;
			return;
		case 'replaceSpaceBlock':
			stack.spaceBlock = copy(mutation.spaceBlock);
			touched.spaceBlock = true;
			return;
		case 'setStackProperties':
			assignWithoutPrototypeKeys(propertiesOf(stack), mutation.properties);
			touched.properties = true;
			return;
		case 'unsetStackProperties': {
			const properties = propertiesOf(stack);
			for (const key of mutation.keys ?? []) delete properties[key];
			touched.properties = true;
			return;
		}
		case 'replaceStackProperties':
			stack.properties = copy(mutation.properties ?? {});
			touched.properties = true;
			return;
		case 'insertBlock':
			insertAt(blocksOf(stack), copy(mutation.block), mutation.index);
			touched.contentDraft = true;
			return;
		case 'removeBlock': {
			const blocks = blocksOf(stack);
			const index = blocks.findIndex((block) => block.id === mutation.blockId);
			if (index >= 0) blocks.splice(index, 1);
			touched.contentDraft = true;
			return;
		}
		case 'replaceBlock': {
			const scope = blockScope(mutation.scope);
			findBlock(stack, mutation.blockId, scope);
			const replacement = copy(mutation.block);
			if (scope === 'spaceBlock') stack.spaceBlock = replacement as SpaceBlock;
			else {
				const blocks = blocksOf(stack);
				blocks[blocks.findIndex((block) => block.id === mutation.blockId)] = replacement as Block;
			}
			markScope(touched, scope);
			return;
		}
		case 'setBlockFields': {
			const scope = blockScope(mutation.scope);
			assignWithoutPrototypeKeys(findBlock(stack, mutation.blockId, scope), mutation.fields);
			markScope(touched, scope);
			return;
		}
		case 'setBlockProperties': {
			const scope = blockScope(mutation.scope);
			const block = findBlock(stack, mutation.blockId, scope) as Block;
			block.properties = assignWithoutPrototypeKeys(block.properties ?? {}, mutation.properties);
			markScope(touched, scope);
			return;
		}
		case 'setBlockComposition': {
			const scope = blockScope(mutation.scope);
			const block = findBlock(stack, mutation.blockId, scope);
			if (mutation.compositionType === 'l') block.composition = copy(mutation.composition);
			else block.compositionM = copy(mutation.composition);
			markScope(touched, scope);
			return;
		}
		case 'reorderBlocks': {
			const draft = draftOf(stack);
			draft.blocks = reorderedBlocks(draft.blocks ?? [], mutation.blockIds ?? []);
			touched.contentDraft = true;
			return;
		}
		case 'insertSlot': {
			const scope = blockScope(mutation.scope);
			const block = findBlock(stack, mutation.blockId, scope);
			block.slots ??= [];
			insertAt(block.slots, copy(mutation.slot), mutation.index);
			markScope(touched, scope);
			return;
		}
		case 'removeSlot': {
			const found = findSlot(stack, mutation.slotId, mutation.scope);
			found.container.splice(found.index, 1);
			markScope(touched, found.scope);
			return;
		}
		case 'replaceSlot': {
			const found = findSlot(stack, mutation.slotId, mutation.scope);
			found.container[found.index] = copy(mutation.slot);
			markScope(touched, found.scope);
			return;
		}
		case 'setSlotFields': {
			const found = findSlot(stack, mutation.slotId, mutation.scope);
			assignWithoutPrototypeKeys(found.container[found.index], mutation.fields);
			markScope(touched, found.scope);
			return;
		}
		case 'setSlotProperties': {
			const found = findSlot(stack, mutation.slotId, mutation.scope);
			const slot = found.container[found.index];
			slot.properties = assignWithoutPrototypeKeys(slot.properties ?? {}, mutation.properties);
			markScope(touched, found.scope);
			return;
		}
		default:
			throw new Error(`Unsupported stack content mutation: ${(mutation as { op?: unknown }).op}`);
	}
}

function draftOf(stack: MutableStack): ContentDraft {
	stack.contentDraft ??= { blocks: [], mediaIds: [] };
	return stack.contentDraft;
}

function blocksOf(stack: MutableStack): Block[] {
	const draft = draftOf(stack);
	draft.blocks ??= [];
	return draft.blocks;
}

function propertiesOf(stack: MutableStack): Record<string, unknown> {
	stack.properties ??= {};
	return stack.properties;
}

/** Inserts at index when 0 ≤ index < count, else appends. */
function insertAt<T>(list: T[], item: T, index: number | undefined): void {
	if (typeof index === 'number' && Number.isInteger(index) && index >= 0 && index < list.length) list.splice(index, 0, item);
	else list.push(item);
}

function blockScope(scope: string | undefined): ContentScope {
	return scope === 'spaceBlock' ? 'spaceBlock' : 'contentDraft';
}

function markScope(touched: TouchedStackParts, scope: ContentScope): void {
	if (scope === 'spaceBlock') touched.spaceBlock = true;
	else touched.contentDraft = true;
}

function findBlock(stack: MutableStack, blockId: string, scope: ContentScope): Block | SpaceBlock {
	const block =
		scope === 'spaceBlock'
			? stack.spaceBlock && stack.spaceBlock.id === blockId
				? stack.spaceBlock
				: undefined
			: (stack.contentDraft?.blocks ?? []).find((candidate) => candidate.id === blockId);
	if (!block) throw new Error(`Block not found: ${blockId} in scope ${scope}`);
	return block;
}

interface FoundSlot {
	container: Slot[];
	index: number;
	scope: ContentScope;
}

/** Draft blocks' slots and one level of their children; then (for "any") the space block's slots. */
function findSlot(stack: MutableStack, slotId: string, scope: SlotScope | undefined): FoundSlot {
	const wanted: SlotScope = scope === 'contentDraft' || scope === 'spaceBlock' ? scope : 'any';
	if (wanted !== 'spaceBlock') {
		for (const block of stack.contentDraft?.blocks ?? []) {
			const found = findInSlots(block.slots ?? [], slotId, true);
			if (found) return { ...found, scope: 'contentDraft' };
		}
	}
	if (wanted !== 'contentDraft' && stack.spaceBlock) {
		const found = findInSlots(stack.spaceBlock.slots ?? [], slotId, false);
		if (found) return { ...found, scope: 'spaceBlock' };
	}
	throw new Error(`Slot not found: ${slotId} in scope ${scope ?? 'any'}`);
}

function findInSlots(slots: Slot[], slotId: string, withChildren: boolean): Omit<FoundSlot, 'scope'> | null {
	const index = slots.findIndex((slot) => slot.id === slotId);
	if (index >= 0) return { container: slots, index };
	if (!withChildren) return null;
	for (const slot of slots) {
		const children = slot.slots ?? [];
		const childIndex = children.findIndex((child) => child.id === slotId);
		if (childIndex >= 0) return { container: children, index: childIndex };
	}
	return null;
}

/** Listed blocks first in list order (unknown ids ignored), then the others in their previous order. */
function reorderedBlocks(blocks: Block[], blockIds: readonly string[]): Block[] {
	const byId = new Map(blocks.map((block) => [block.id, block]));
	const listed: Block[] = [];
	for (const id of blockIds) {
		const block = byId.get(id);
		if (block && !listed.includes(block)) listed.push(block);
	}
	return [...listed, ...blocks.filter((block) => !listed.includes(block))];
}
