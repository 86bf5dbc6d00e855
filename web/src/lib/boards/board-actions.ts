/**
 * The eleven board actions: every edit of a board's content is an action of
 * object type "board", validated and applied on the local data first, then on
 * the service, versioned and undoable through the action engine. `BoardAction`
 * holds what they share: the payload check, the ownership, size, media and
 * cycle rules, attaching media the change adds and detaching media it drops,
 * and writing the new document with the old one as reverse data. Also the
 * board subject's hooks for `processAction`. Runs on the page's single thread,
 * or in Node (the stand-in service).
 */
import { z } from 'zod';
import { Action, ActionValidationError, deepClone, registerActions, registerActionSubject, type ActionClass, type ActionSubjectHooks } from '../content/action';
import type { ActionDb } from '../content/action-db';
import type { CatalogueMediaRepository } from '../content/actions/content-action';
import { registerCanvasLayoutDocument } from '../content/actions/canvas-layout';
import type { Operation } from '../content/content-types';
import {
	addMediaGroups,
	addPlacedNodes,
	addUnsortedNodes,
	boardCanvasLayoutDocument,
	boardMediaIds,
	boardNodeCount,
	boardNodeIds,
	maxBoardNodes,
	moveNodes,
	moveNodesToUnsorted,
	parseBoardContent,
	placeUnsortedNode,
	reachableBoards,
	referencedBoardIds,
	removeBoardNodes,
	removedBoardReferences,
	reorderUnsortedNode,
	setNodeText,
	type BoardContent,
	type BoardNodeInput
} from './board-document';
import { boardRepositoryOf, type BoardRecord } from './board-repository';

const prototypeKeys = ['__proto__', 'prototype', 'constructor'];

export const boardIdSchema = z
	.string()
	.regex(/^[A-Za-z0-9_-]{1,128}$/, 'Invalid id')
	.refine((id) => !prototypeKeys.includes(id), 'Invalid id');
const coordinate = z.number().finite().min(-100_000).max(100_000);
const nodeInput = z
	.object({
		id: boardIdSchema,
		kind: z.enum(['media', 'headline', 'note', 'board']).optional(),
		text: z.string().max(20_000).optional(),
		boardId: boardIdSchema.optional(),
		x: coordinate.optional(),
		y: coordinate.optional()
	})
	.refine((node) => node.kind !== 'board' || node.boardId !== undefined, 'board nodes require boardId')
	.refine((node) => node.kind !== 'headline' || (node.text ?? '').length <= 500, 'headline text exceeds 500 characters');
const withBoard = <T extends z.ZodRawShape>(shape: T) => z.object({ boardId: boardIdSchema, ...shape });
const idList = z.array(boardIdSchema).min(1).max(500);
const listIndex = z.number().int().min(0).max(2000);

export const boardPayloadSchemas = {
	'board.add-items': withBoard({ items: z.array(nodeInput).min(1).max(100) }),
	'board.add-media-groups': withBoard({
		groups: z
			.array(z.array(boardIdSchema).min(1).max(2000))
			.min(1)
			.max(2000)
			.refine((groups) => groups.reduce((sum, group) => sum + group.length, 0) <= 2000, 'Too many photos')
	}),
	'board.move-items': withBoard({ positions: z.array(z.object({ id: boardIdSchema, x: coordinate, y: coordinate })).min(1).max(500) }),
	'board.remove-items': withBoard({ ids: idList }),
	'board.detach-items': withBoard({ ids: idList }),
	'board.set-content': withBoard({
		content: z.object({ version: z.literal(1), items: z.record(z.string(), z.unknown()), unsorted: z.array(z.unknown()).optional() })
	}),
	'board.add-unsorted': withBoard({ items: z.array(nodeInput).min(1).max(100) }),
	'board.place-unsorted': withBoard({ id: boardIdSchema, x: coordinate, y: coordinate }),
	'board.move-to-unsorted': withBoard({ ids: idList, index: listIndex.optional() }),
	'board.reorder-unsorted': withBoard({ id: boardIdSchema, toIndex: listIndex }),
	'board.set-node-text': withBoard({ id: boardIdSchema, text: z.string().max(20_000) })
} as const;

export type BoardActionName = keyof typeof boardPayloadSchemas;

/** The whole payload of a board action, as its schema takes it (`boardId` included). */
export type BoardActionInput<N extends BoardActionName> = z.input<(typeof boardPayloadSchemas)[N]>;

/** What a sender gives for a board action; the sender adds `boardId` itself. */
export type BoardActionPayload<N extends BoardActionName> = Omit<BoardActionInput<N>, 'boardId'>;

/** What board actions attach and detach carry besides the owner, board and media. */
export const boardRelationDefaults = { stackId: null, objectType: 'board', unused: false, sorting: -1, level: 0 } as const;

function isIgnoredDetachError(error: unknown): boolean {
	const code = (error as { code?: unknown })?.code;
	const message = String((error as Error)?.message ?? error);
	return code === 'P2025' || message.includes('Relation not found');
}

/**
 * Media a client has not loaded yet (a fresh upload) are read before an add is
 * checked, so only ids still unknown afterwards are refused. Set per repository set.
 */
const mediaPreloaders = new WeakMap<ActionDb, (ids: string[]) => Promise<void>>();

export function setBoardMediaPreloader(db: ActionDb, preload: ((ids: string[]) => Promise<void>) | null): void {
	if (preload) mediaPreloaders.set(db, preload);
	else mediaPreloaders.delete(db);
}

export abstract class BoardAction extends Action {
	override objectType = 'board';

	abstract readonly schema: z.ZodType;

	/** The new document; `before` is the board's current one in normal form. */
	abstract mutate(before: BoardContent): BoardContent;

	// A check and a run read the payload and the board's document several times; on a
	// large board each parse costs more than the change itself, so each is made once per
	// object read (payloads and documents are never changed in place).
	#checked: { payload: unknown; input: Record<string, unknown> & { boardId: string } } | null = null;
	#normal: { content: unknown; document: BoardContent } | null = null;

	/** The checked payload; fails with the schema's first message as a validation error. */
	protected get input(): Record<string, unknown> & { boardId: string } {
		if (this.#checked?.payload === this.payload) return this.#checked.input;
		const result = this.schema.safeParse(this.payload);
		if (!result.success) throw new ActionValidationError(result.error.issues[0]?.message ?? 'Invalid payload');
		this.#checked = { payload: this.payload, input: result.data as Record<string, unknown> & { boardId: string } };
		return this.#checked.input;
	}

	/** The board's document in normal form. */
	protected documentOf(board: BoardRecord): BoardContent {
		if (this.#normal?.content !== board.content) this.#normal = { content: board.content, document: parseBoardContent(board.content) };
		return this.#normal.document;
	}

	addedMediaIds(_document: BoardContent): string[] {
		return [];
	}

	addedBoardRefs(_document: BoardContent): string[] {
		return [];
	}

	addedNodeCount(document: BoardContent): number {
		return this.addedMediaIds(document).length;
	}

	async applySideEffects(_db: ActionDb, _board: BoardRecord, _before: BoardContent, _after: BoardContent): Promise<void> {}

	override async validate(db: ActionDb): Promise<boolean> {
		if (this.objectType !== 'board') return false;
		const { boardId } = this.input;
		if (this.objectId && this.objectId !== boardId) return false;
		const boards = boardRepositoryOf(db);
		const board = await boards.docOrFail(boardId);
		if (board.uid !== this.uid) return false;
		const document = this.documentOf(board);
		const addedMedia = this.addedMediaIds(document);
		if (board.type === 'main' && addedMedia.length > 0) return false;
		if (boardNodeCount(document) + this.addedNodeCount(document) > maxBoardNodes) return false;
		if (!(await this.mediaBelongToOwner(db, addedMedia))) return false;
		for (const reference of this.addedBoardRefs(document)) {
			if (reference === boardId) return false;
			const target = await boards.doc(reference);
			// A page knows only the boards it loaded (a board made a moment ago may be missing);
			// the service, which knows them all, decides about the others.
			if (!target && boards.partial) continue;
			if (!target || target.uid !== this.uid) return false;
			const seen = new Map<string, BoardContent | null>();
			const load = async (id: string) => {
				if (!seen.has(id)) {
					const record = await boards.doc(id);
					seen.set(id, record ? parseBoardContent(record.content) : null);
				}
				return seen.get(id) ?? null;
			};
			const reachable = await reachableBoards(reference, load, 200);
			if (reachable.size >= 200 || reachable.has(boardId)) return false;
		}
		return true;
	}

	private async mediaBelongToOwner(db: ActionDb, ids: string[]): Promise<boolean> {
		if (ids.length === 0) return true;
		const media = db.repository('media') as (CatalogueMediaRepository & { get?(id: string): unknown }) | undefined;
		// The in-memory repository set (the stand-in's) reads its records with `get`.
		const readOne = media?.doc ? (id: string) => media.doc!(id, true) : media?.get ? async (id: string) => media.get!(id) : null;
		if (!readOne) return false;
		const read = async () => {
			const found = new Map<string, { uid?: unknown } | null>();
			for (const id of ids) found.set(id, ((await readOne(id)) as { uid?: unknown } | undefined) ?? null);
			return found;
		};
		let found = await read();
		const missing = ids.filter((id) => !found.get(id));
		const preload = mediaPreloaders.get(db);
		if (missing.length > 0 && preload) {
			await preload(missing);
			found = await read();
		}
		return ids.every((id) => found.get(id)?.uid === this.uid);
	}

	override async handle(db: ActionDb): Promise<Operation[]> {
		const { boardId } = this.input;
		if (this.objectId && this.objectId !== boardId) throw new Error('Action objectId must match payload.boardId');
		this.objectId = boardId;
		const boards = boardRepositoryOf(db);
		const board = await boards.docOrFail(boardId);
		const before = this.documentOf(board);
		const media = db.repository('media') as CatalogueMediaRepository | undefined;
		const relation = (mediaId: string) => ({ ...boardRelationDefaults, uid: this.uid, objectId: boardId, mediaId });
		for (const mediaId of this.addedMediaIds(before)) if (media) this.pushOperation(await media.attach(relation(mediaId)));
		const after = parseBoardContent(this.mutate(before));
		await this.applySideEffects(db, board, before, after);
		this.pushOperation(await boards.setContent(boardId, after), { content: before });
		const kept = new Set(boardMediaIds(after));
		for (const mediaId of new Set(boardMediaIds(before))) {
			if (kept.has(mediaId) || !media) continue;
			try {
				this.pushOperation(await media.detach(relation(mediaId)), relation(mediaId));
			} catch (error) {
				if (!isIgnoredDetachError(error)) throw error;
			}
		}
		return this.operations;
	}
}

/** Adds of node inputs: media, board references and nodes not yet on the board. */
abstract class NodeInputAction extends BoardAction {
	protected get nodes(): BoardNodeInput[] {
		return this.input.items as BoardNodeInput[];
	}

	override addedMediaIds(document: BoardContent): string[] {
		const present = new Set(boardMediaIds(document));
		const ids = this.nodes.filter((node) => (node.kind ?? 'media') === 'media').map((node) => node.id);
		return [...new Set(ids)].filter((id) => !present.has(id));
	}

	override addedBoardRefs(document: BoardContent): string[] {
		const present = new Set(referencedBoardIds(document));
		const ids = this.nodes.filter((node) => node.kind === 'board').map((node) => node.boardId as string);
		return [...new Set(ids)].filter((id) => !present.has(id));
	}

	override addedNodeCount(document: BoardContent): number {
		const present = new Set(boardNodeIds(document));
		return new Set(this.nodes.map((node) => node.id).filter((id) => !present.has(id))).size;
	}
}

export class AddItemsAction extends NodeInputAction {
	readonly schema = boardPayloadSchemas['board.add-items'];
	mutate(before: BoardContent) {
		return addPlacedNodes(before, this.nodes);
	}
}

export class AddUnsortedAction extends NodeInputAction {
	readonly schema = boardPayloadSchemas['board.add-unsorted'];
	mutate(before: BoardContent) {
		return addUnsortedNodes(before, this.nodes);
	}
}

export class AddMediaGroupsAction extends BoardAction {
	readonly schema = boardPayloadSchemas['board.add-media-groups'];
	override addedMediaIds(document: BoardContent): string[] {
		const present = new Set(boardNodeIds(document));
		return [...new Set((this.input.groups as string[][]).flat())].filter((id) => !present.has(id));
	}
	mutate(before: BoardContent) {
		return addMediaGroups(before, this.input.groups as string[][]);
	}
}

export class MoveItemsAction extends BoardAction {
	readonly schema = boardPayloadSchemas['board.move-items'];
	mutate(before: BoardContent) {
		return moveNodes(before, this.input.positions as { id: string; x: number; y: number }[]);
	}
}

export class DetachItemsAction extends BoardAction {
	readonly schema: z.ZodType = boardPayloadSchemas['board.detach-items'];
	mutate(before: BoardContent) {
		return removeBoardNodes(before, this.input.ids as string[]);
	}
}

/**
 * Removing items also trashes the planning boards it leaves unreferenced, where the
 * repository can tell which boards the user still holds elsewhere (the service).
 */
export class RemoveItemsAction extends DetachItemsAction {
	override readonly schema = boardPayloadSchemas['board.remove-items'];
	override async applySideEffects(db: ActionDb, board: BoardRecord, before: BoardContent, after: BoardContent): Promise<void> {
		const boards = boardRepositoryOf(db);
		if (!boards.heldBoardIds) return;
		const candidates = removedBoardReferences(before, after, board.id);
		if (candidates.length === 0) return;
		const held = await boards.heldBoardIds(this.uid, board.id);
		for (const id of candidates) {
			if (held.has(id)) continue;
			const target = await boards.doc(id);
			// An archived board is already in the trash; archiving again would move its deletion date.
			if (!target || target.uid !== this.uid || target.type !== 'planning' || target.archivedAt != null) continue;
			const previous = { archivedAt: target.archivedAt ?? null };
			this.pushOperation(await boards.update(id, { archivedAt: Date.now() }), previous);
		}
	}
}

export class SetContentAction extends BoardAction {
	readonly schema = boardPayloadSchemas['board.set-content'];
	#next: { input: unknown; document: BoardContent } | null = null;
	private get next(): BoardContent {
		const input = this.input;
		if (this.#next?.input !== input) this.#next = { input, document: parseBoardContent(input.content) };
		return this.#next.document;
	}
	override addedMediaIds(document: BoardContent): string[] {
		const present = new Set(boardMediaIds(document));
		return [...new Set(boardMediaIds(this.next))].filter((id) => !present.has(id));
	}
	override addedBoardRefs(document: BoardContent): string[] {
		const present = new Set(referencedBoardIds(document));
		return referencedBoardIds(this.next).filter((id) => !present.has(id));
	}
	override addedNodeCount(document: BoardContent): number {
		const present = new Set(boardNodeIds(document));
		return new Set(boardNodeIds(this.next).filter((id) => !present.has(id))).size;
	}
	mutate() {
		return this.next;
	}
}

export class PlaceUnsortedAction extends BoardAction {
	readonly schema = boardPayloadSchemas['board.place-unsorted'];
	mutate(before: BoardContent) {
		const { id, x, y } = this.input as unknown as { id: string; x: number; y: number };
		return placeUnsortedNode(before, id, x, y);
	}
}

export class MoveToUnsortedAction extends BoardAction {
	readonly schema = boardPayloadSchemas['board.move-to-unsorted'];
	mutate(before: BoardContent) {
		return moveNodesToUnsorted(before, this.input.ids as string[], this.input.index as number | undefined);
	}
}

export class ReorderUnsortedAction extends BoardAction {
	readonly schema = boardPayloadSchemas['board.reorder-unsorted'];
	mutate(before: BoardContent) {
		return reorderUnsortedNode(before, this.input.id as string, this.input.toIndex as number);
	}
}

export class SetNodeTextAction extends BoardAction {
	readonly schema = boardPayloadSchemas['board.set-node-text'];
	mutate(before: BoardContent) {
		return setNodeText(before, this.input.id as string, this.input.text as string);
	}
}

export const boardActionClasses: Readonly<Record<BoardActionName, ActionClass>> = {
	'board.add-items': AddItemsAction as unknown as ActionClass,
	'board.add-media-groups': AddMediaGroupsAction as unknown as ActionClass,
	'board.move-items': MoveItemsAction as unknown as ActionClass,
	'board.remove-items': RemoveItemsAction as unknown as ActionClass,
	'board.detach-items': DetachItemsAction as unknown as ActionClass,
	'board.set-content': SetContentAction as unknown as ActionClass,
	'board.add-unsorted': AddUnsortedAction as unknown as ActionClass,
	'board.place-unsorted': PlaceUnsortedAction as unknown as ActionClass,
	'board.move-to-unsorted': MoveToUnsortedAction as unknown as ActionClass,
	'board.reorder-unsorted': ReorderUnsortedAction as unknown as ActionClass,
	'board.set-node-text': SetNodeTextAction as unknown as ActionClass
};

/** The board subject: versioned by the board's `version`; its snapshot is version and content. */
export const boardActionSubject: ActionSubjectHooks = {
	async currentVersion(db, id) {
		const board = await boardRepositoryOf(db).doc(id);
		if (!board) throw new ActionValidationError('Board not found');
		return Number(board.version) || 0;
	},
	async snapshot(db, id, version) {
		const board = await boardRepositoryOf(db).docOrFail(id);
		// The run has just stored the board's document in normal form: a plain copy of it
		// goes with the action, which its store keeps as it is.
		return { version, content: deepClone(board.content) };
	},
	async setVersion(db, id, version) {
		await boardRepositoryOf(db).setVersion(id, version);
	}
};

/**
 * Puts the board classes into the action registry, the board subject into
 * `processAction`'s subjects, and the board document behind the stack layout
 * seam. Harmless to call again.
 */
export function registerBoardActions(): void {
	registerActions(boardActionClasses);
	registerActionSubject('board', boardActionSubject);
	registerCanvasLayoutDocument(boardCanvasLayoutDocument);
}
