/**
 * What the catalogue's action classes share: reading the action's stack,
 * finding blocks and slots, writing one list of content mutations with the
 * reverse data that restores the touched parts (so a revert that runs the
 * reverse operations gives back the stack as it was), and the seams to the
 * repositories a class may need beyond the stack: media records and their
 * relations, page assets, products. A repository set that lacks an optional
 * method gets the plain fallback described on each helper. Runs on the page's
 * single thread, or in Node.
 */
import { Action, ActionValidationError, deepClone } from '../action';
import type { ActionDb, MediaRepository } from '../action-db';
import type {
	Block,
	ContentScope,
	Operation,
	Slot,
	SpaceBlock,
	Stack,
	StackContentMutation
} from '../content-types';
import { collectAssetReferences, type AssetReference } from '../media-references';
import { applyStackContentMutations } from '../stack-content-mutations';

/** A refusal that the editor shows as it stands (not as a validation failure of the service). */
export class ClientError extends Error {
	override name = 'ClientError';
}

/** The fields of a media record that actions read. */
export interface MediaRecord {
	id: string;
	uid?: string;
	type?: string;
	width?: number;
	height?: number;
	meta?: { width?: number; height?: number } | null;
	content?: Record<string, unknown> | null;
	expiresAt?: number | null;
	[key: string]: unknown;
}

/** One use of a media by an object of a stack, as relations and releases name it. */
export interface MediaReference {
	uid: string;
	stackId: string;
	objectId: string;
	mediaId: string;
}

/**
 * The media repository as the catalogue uses it. `doc` and
 * `releaseIfUnreferenced` are optional: without `doc` no media is known
 * locally; without a release the relation is detached ("Relation not found"
 * ignored) and the media itself is left to the service.
 */
export interface CatalogueMediaRepository extends MediaRepository {
	doc?(id: string, withExpired?: boolean): Promise<MediaRecord | null>;
	releaseIfUnreferenced?(reference: MediaReference): Promise<Operation[]>;
}

/**
 * Page assets (logos of logo lists and pasted slots). The repository set
 * offers it as `repository('asset')`; without one, assets can be neither
 * checked nor attached, and releases are skipped.
 */
export interface AssetRepository {
	isOwnedLogo(assetId: string, uid: string): Promise<boolean>;
	attach(reference: { uid: string; stackId: string; objectId: string; assetId: string }): Promise<Operation | void>;
	releaseIfUnreferenced(reference: { uid: string; stackId: string; objectId: string; assetId: string }): Promise<Operation[] | void>;
}

export interface ProductRecord {
	id: string;
	url?: string | null;
	[key: string]: unknown;
}

export interface FoundSlot {
	slot: Slot;
	/** The top-level slot that holds it (itself when top-level). */
	topLevel: Slot;
	/** The list that holds it, and its place there. */
	container: Slot[];
	index: number;
	block: Block | SpaceBlock;
	scope: ContentScope;
	depth: number;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
	return !!value && typeof value === 'object' && !Array.isArray(value);
}

export function textOf(value: unknown): string {
	return typeof value === 'string' ? value : '';
}

/** Slots of the given blocks at any depth, in reading order. */
export function findSlotIn(
	blocks: readonly (Block | SpaceBlock)[],
	slotId: string,
	scope: ContentScope
): FoundSlot | null {
	for (const block of blocks) {
		const walk = (slots: Slot[], topLevel: Slot | null, depth: number): FoundSlot | null => {
			for (let index = 0; index < slots.length; index++) {
				const slot = slots[index];
				const top = topLevel ?? slot;
				if (slot.id === slotId) return { slot, topLevel: top, container: slots, index, block, scope, depth };
				const inner = walk(slot.slots ?? [], top, depth + 1);
				if (inner) return inner;
			}
			return null;
		};
		const found = walk(block.slots ?? [], null, 0);
		if (found) return found;
	}
	return null;
}

/** A draft slot at any depth, else a space block slot, else null. */
export function findAnySlot(stack: Stack, slotId: string): FoundSlot | null {
	return (
		findSlotIn(stack.contentDraft?.blocks ?? [], slotId, 'contentDraft') ??
		(stack.spaceBlock ? findSlotIn([stack.spaceBlock], slotId, 'spaceBlock') : null)
	);
}

/** Mutations that put back the parts of the stack that `mutations` would touch. */
function restoringMutations(stack: Stack, mutations: readonly StackContentMutation[]): StackContentMutation[] {
	const trial = deepClone({
		contentDraft: stack.contentDraft,
		spaceBlock: stack.spaceBlock,
		properties: stack.properties
	});
	const touched = applyStackContentMutations(trial, mutations);
	const restore: StackContentMutation[] = [];
	if (touched.contentDraft) restore.push({ op: 'replaceContentDraft', contentDraft: deepClone(stack.contentDraft) });
	if (touched.spaceBlock) restore.push({ op: 'replaceSpaceBlock', spaceBlock: deepClone(stack.spaceBlock ?? null) });
	if (touched.properties) restore.push({ op: 'replaceStackProperties', properties: deepClone(stack.properties ?? {}) });
	return restore;
}

/** Base of the catalogue's classes over a stack. */
export class ContentAction extends Action {
	/**
	 * Reads the stack that the payload's `stackId` names, which becomes the
	 * action's stack id. A payload naming another stack than the action's
	 * subject is refused: the subject is what the sender was allowed to edit
	 * and what gets versioned.
	 */
	protected async readStack(db: ActionDb): Promise<Stack> {
		const given = textOf(this.payload.stackId);
		if (given && this.objectId && this.objectType === 'stack' && given !== this.objectId)
			throw new ActionValidationError('Action target does not match its stack');
		if (given) this.stackId = given;
		const stack = await db.stack.doc(this.stackId);
		if (!stack) throw new ActionValidationError('Stack not found');
		return stack;
	}

	protected findBlock(stack: Stack, blockId: string): Block {
		const block = (stack.contentDraft?.blocks ?? []).find((candidate) => candidate.id === blockId);
		if (!block) throw new ActionValidationError(`Block not found in stack ${blockId}`);
		return block;
	}

	protected findSlot(stack: Stack, slotId: string): FoundSlot {
		const found = findAnySlot(stack, slotId);
		if (!found) throw new ActionValidationError(`Slot not found in stack ${slotId}`);
		return found;
	}

	/**
	 * Writes the mutations with one content update and records it, with reverse
	 * data that restores every part it touched. No mutations: nothing written.
	 */
	protected async writeContent(db: ActionDb, mutations: StackContentMutation[]): Promise<void> {
		if (mutations.length === 0) return;
		const before = await db.stack.doc(this.stackId);
		if (!before) throw new ActionValidationError('Stack not found');
		const reverse = restoringMutations(before, mutations);
		this.pushOperation(await db.stack.updateContent(this.stackId, mutations), { mutations: reverse });
	}

	/** Updates fields of the stack record, with the previous values as reverse data. */
	protected async updateStack(db: ActionDb, stack: Stack, fields: Record<string, unknown>): Promise<void> {
		const previous: Record<string, unknown> = {};
		for (const key of Object.keys(fields)) previous[key] = deepClone(stack[key] ?? null);
		this.pushOperation(await db.stack.update(this.stackId, fields), previous);
	}

	protected media(db: ActionDb): CatalogueMediaRepository | undefined {
		return db.repository('media') as CatalogueMediaRepository | undefined;
	}

	protected assets(db: ActionDb): AssetRepository | undefined {
		return db.repository('asset') as unknown as AssetRepository | undefined;
	}

	/** The media record when this repository set knows it, expired ones included. */
	protected async mediaDoc(db: ActionDb, mediaId: string): Promise<MediaRecord | null> {
		const repository = this.media(db);
		if (!repository?.doc) return null;
		return (await repository.doc(mediaId, true)) ?? null;
	}

	protected async restoreMedia(db: ActionDb, media: MediaRecord): Promise<void> {
		if (media.expiresAt == null) return;
		const repository = this.media(db);
		if (repository) this.pushOperation(await repository.restore(media.id));
	}

	protected async attachMedia(db: ActionDb, relation: Record<string, unknown>): Promise<void> {
		const repository = this.media(db);
		if (!repository) return;
		this.pushOperation(await repository.attach({ uid: this.uid, stackId: this.stackId, ...relation }));
	}

	/** Releases one use of a media; see `CatalogueMediaRepository` for the fallback. */
	protected async releaseMedia(db: ActionDb, objectId: string, mediaId: string): Promise<void> {
		const repository = this.media(db);
		if (!repository) return;
		const reference = { uid: this.uid, stackId: this.stackId, objectId, mediaId };
		if (repository.releaseIfUnreferenced) {
			for (const operation of await repository.releaseIfUnreferenced(reference)) this.pushOperation(operation);
			return;
		}
		try {
			this.pushOperation(await repository.detach(reference));
		} catch (error) {
			if (!String((error as Error)?.message ?? error).startsWith('Relation not found')) throw error;
		}
	}

	/** Releases the page assets that the removed content referred to. */
	protected async releaseAssets(db: ActionDb, removed: unknown): Promise<void> {
		const assets = this.assets(db);
		if (!assets) return;
		for (const reference of collectAssetReferences(removed)) await this.releaseAsset(db, reference);
	}

	protected async releaseAsset(db: ActionDb, reference: AssetReference): Promise<void> {
		const assets = this.assets(db);
		if (!assets) return;
		const operations = await assets.releaseIfUnreferenced({ uid: this.uid, stackId: this.stackId, ...reference });
		for (const operation of operations ?? []) this.pushOperation(operation);
	}

	protected async attachAsset(db: ActionDb, reference: AssetReference): Promise<void> {
		const assets = this.assets(db);
		if (!assets) throw new ActionValidationError('Page assets are not available');
		const operation = await assets.attach({ uid: this.uid, stackId: this.stackId, ...reference });
		if (operation) this.pushOperation(operation);
	}
}

/** A media's width and height from its metadata, else its own fields. */
export function mediaDimensions(media: MediaRecord): { width: number; height: number } {
	const width = Number(media.meta?.width ?? media.width);
	const height = Number(media.meta?.height ?? media.height);
	return { width: Number.isFinite(width) ? width : 0, height: Number.isFinite(height) ? height : 0 };
}

export function isImage(media: MediaRecord): boolean {
	return media.type === 'image';
}
