/**
 * Fixtures for the catalogue's tests: an in-memory repository set with media
 * records, products and page assets readable by id, small builders of stacks,
 * blocks and slots, and a table runner that applies one action through
 * `processAction`, checks its effect, then runs the recorded reverse
 * operations and expects the stack as it was. Test code only.
 */
import { expect } from 'vitest';
import { executeOperations, processAction, registerActionSubject, stackActionSubject } from '../action';
import type { ActionDb } from '../action-db';
import type { ActionRecord, Block, Operation, Slot, Stack } from '../content-types';
import { createMemoryDb, type MemoryDb } from '../memory-db';
import { registerCatalogueActions } from './catalogue';
import type { AssetRepository, MediaRecord } from './content-action';

registerCatalogueActions();
registerActionSubject('stack', stackActionSubject);

export function slot(id: string, fields: Partial<Slot> = {}): Slot {
	return { id, type: 'empty', sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text: '', properties: {}, slots: [], ...fields };
}

export function mediaSlot(id: string, mediaId: string, fields: Partial<Slot> = {}): Slot {
	return slot(id, { type: 'media', primaryMediaId: mediaId, mediaIds: [mediaId], ...fields });
}

export function block(id: string, slots: Slot[], fields: Partial<Block> = {}): Block {
	const entries = slots.map(() => ({ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 }));
	slots.forEach((each, sorting) => (each.sorting = sorting));
	return {
		id,
		type: 'grid',
		presetName: 'wide',
		composition: { gridColumnStart: 1, gridColumnEnd: 13, padding: ['m', 'm'], slots: entries },
		compositionM: { gridColumnStart: 1, gridColumnEnd: 13, slots: structuredClone(entries) },
		properties: {},
		slots,
		...fields
	};
}

export function stack(blocks: Block[], fields: Partial<Stack> = {}): Stack {
	return {
		id: 'st1',
		uid: 'u1',
		type: 'story',
		layout: 'issue',
		versionDraft: 0,
		contentDraft: { blocks, mediaIds: [] },
		spaceBlock: null,
		properties: {},
		...fields
	};
}

export function image(id: string, fields: Partial<MediaRecord> = {}): MediaRecord {
	return { id, uid: 'u1', type: 'image', width: 800, height: 600, expiresAt: null, ...fields };
}

export class MemoryAssets implements AssetRepository {
	readonly ownedLogos = new Map<string, string>();
	readonly relations = new Set<string>();

	async isOwnedLogo(assetId: string, uid: string) {
		return this.ownedLogos.get(assetId) === uid;
	}
	async attach(reference: { objectId: string; assetId: string }): Promise<Operation> {
		this.relations.add(`${reference.objectId}:${reference.assetId}`);
		return { type: 'update', targetType: 'asset', targetId: reference.assetId, data: { attached: reference.objectId } };
	}
	async releaseIfUnreferenced(reference: { objectId: string; assetId: string }): Promise<Operation[]> {
		this.relations.delete(`${reference.objectId}:${reference.assetId}`);
		return [];
	}
}

export interface CatalogueDb extends ActionDb {
	memory: MemoryDb;
	assets: MemoryAssets;
}

/** A repository set holding the stack and the media records. */
export async function seededDb(seed: Stack, media: MediaRecord[] = [], products: Record<string, unknown>[] = []): Promise<CatalogueDb> {
	const memory = createMemoryDb('api');
	Object.assign(memory.media, { doc: async (id: string) => memory.media.get(id) ?? null });
	const productRepository = memory.repository('product')!;
	Object.assign(productRepository, { doc: async (id: string) => (productRepository as unknown as { get(id: string): unknown }).get(id) ?? null });
	await memory.stack.create(structuredClone(seed) as never);
	for (const record of media) await memory.media.create(record);
	for (const record of products) await productRepository.create(record);
	const assets = new MemoryAssets();
	return {
		type: memory.type,
		action: memory.action,
		stack: memory.stack,
		memory,
		assets,
		repository: (name: string) => (name === 'asset' ? (assets as never) : memory.repository(name))
	};
}

export async function storedStack(db: CatalogueDb, id = 'st1'): Promise<Stack> {
	return (await db.stack.doc(id))!;
}

/** The parts of a stack that actions change, with missing fields read as null. */
export function contentOf(value: Stack) {
	const pick = ({ contentDraft, spaceBlock, properties, visibility, plumepassEnabled, seoTitle, seoDescription }: Stack) =>
		structuredClone({ contentDraft, spaceBlock: spaceBlock ?? null, properties, visibility: visibility ?? null, plumepassEnabled: plumepassEnabled ?? null, seoTitle: seoTitle ?? null, seoDescription: seoDescription ?? null });
	return JSON.parse(JSON.stringify(pick(value)));
}

export function run(db: ActionDb, name: string, payload: Record<string, unknown>, stackId = 'st1'): Promise<ActionRecord> {
	return processAction(db, { uid: 'u1', name, objectId: stackId, payload: { stackId, ...payload } });
}

export interface CatalogueRow {
	what: string;
	name: string;
	payload: Record<string, unknown>;
	seed: () => Stack;
	media?: MediaRecord[];
	products?: Record<string, unknown>[];
	/** The refusal's text; the stack must stay as it was. */
	refusal?: string | RegExp;
	/** Checks the stack (and the record) after the action. */
	check?: (after: Stack, record: ActionRecord, db: CatalogueDb) => void | Promise<void>;
	/** The action wrote nothing. */
	noWrite?: boolean;
}

/** Applies the row's action; checks refusal or effect; then reverts and expects the stack as before. */
export async function runRow(row: CatalogueRow): Promise<void> {
	const db = await seededDb(row.seed(), row.media, row.products);
	const before = contentOf(await storedStack(db));
	if (row.refusal !== undefined) {
		await expect(run(db, row.name, structuredClone(row.payload))).rejects.toThrow(row.refusal);
		expect(contentOf(await storedStack(db))).toEqual(before);
		return;
	}
	const record = await run(db, row.name, structuredClone(row.payload));
	const after = await storedStack(db);
	if (row.noWrite) expect(record.operations).toEqual([]);
	await row.check?.(after, record, db);
	await executeOperations(db, record.reverseOps);
	expect(contentOf(await storedStack(db))).toEqual(before);
}
