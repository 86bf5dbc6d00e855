/**
 * The document-saving group: an assistant's story document, photo story or
 * page document applied to a stack with an optimistic version check, and a
 * page's draft returned to its published content. Each class checks the
 * subject, ownership and version before it writes; the documents' own
 * refusals come from their writers. New blocks and slots take their ids from
 * the payload's `newIds` (written there on the first run), so the service's
 * run makes the same ones. Runs on the page's single thread, or in Node.
 */
import { ActionConflictError, ActionValidationError, deepClone } from '../action';
import type { ActionDb } from '../action-db';
import { newContentId } from '../content-id';
import type { Block, ContentDraft, Slot, Stack } from '../content-types';
import { collectSlotMediaIds, referencesMedia } from '../media-references';
import { refuse } from '../documents/document-text';
import { pageDocumentMediaIds, pageMediaRelations, parsePageDocument, writePageDocument } from '../documents/page-document';
import { parsePhotoStory, photoStorySavingProblem, readPhotoStory, writePhotoStory } from '../documents/photo-story';
import { parseStoryDocument, storyDocumentSavingProblem, writeStoryDocument } from '../documents/story-document';
import { ContentAction, isRecord, textOf, type MediaRecord } from './content-action';

const payloadKeys = new Set(['stackId', 'expectedVersion', 'document', 'composition', 'newIds']);
/** Most ids one save may create: a block and a slot or two per item, plus list items. */
const maxNewIds = 2000;

interface Refusals {
	target: string;
	owned: string;
	changed: string;
}

const storyRefusals: Refusals = {
	target: 'Invalid story target',
	owned: 'Choose an owned active story',
	changed: 'The draft changed. Read it again before saving.'
};

const pageRefusals: Refusals = {
	target: 'Invalid page target',
	owned: 'Choose an owned active page',
	changed: 'The page changed. Read it again before saving.'
};

/** Every media id used by slots of the given blocks, at any depth. */
export function blockMediaIds(blocks: readonly Block[] | undefined): Set<string> {
	const ids = new Set<string>();
	for (const block of blocks ?? []) for (const slot of block.slots ?? []) collectSlotMediaIds(slot, ids);
	return ids;
}

/** Base of the document classes: the shared checks and the media availability rule. */
abstract class DocumentAction extends ContentAction {
	protected abstract readonly refusals: Refusals;
	protected abstract readonly documentKey: string | null;
	protected abstract fits(stack: Stack): boolean;

	override async validate(db: ActionDb): Promise<boolean> {
		const unknown = Object.keys(this.payload).filter((key) => !payloadKeys.has(key) || (key !== 'stackId' && key !== 'expectedVersion' && key !== 'newIds' && key !== this.documentKey));
		if (unknown.length > 0) throw new ActionValidationError(`Unknown payload fields: ${unknown.join(', ')}`);
		if (this.documentKey && !(this.documentKey in this.payload)) throw new ActionValidationError(`${this.documentKey} is required`);
		const version = this.payload.expectedVersion;
		if (typeof version !== 'number' || !Number.isInteger(version) || version < 0)
			throw new ActionValidationError('expectedVersion must be an integer of 0 or more');
		const newIds = this.payload.newIds;
		if (newIds !== undefined && (!Array.isArray(newIds) || newIds.length > maxNewIds || !newIds.every((id) => typeof id === 'string' && /^[A-Za-z0-9_-]{1,80}$/.test(id))))
			throw new ActionValidationError('newIds must be a list of ids');
		await this.checkedStack(db);
		return true;
	}

	/** The stack after the target, ownership and version checks. */
	protected async checkedStack(db: ActionDb): Promise<Stack> {
		const stackId = textOf(this.payload.stackId);
		if (this.objectType !== 'stack' || !stackId || stackId !== this.objectId) throw new ActionValidationError(this.refusals.target);
		const stack = await db.stack.doc(stackId);
		if (!stack || stack.uid !== this.uid || stack.expiresAt != null || stack.archivedAt != null || !this.fits(stack))
			throw new ActionValidationError(this.refusals.owned);
		if (stack.versionDraft !== this.payload.expectedVersion) throw new ActionConflictError(this.refusals.changed);
		return stack;
	}

	/** Ids for new blocks and slots: the payload's in order, then new ones written back into it. */
	protected idSource(): () => string {
		const given = Array.isArray(this.payload.newIds) ? [...(this.payload.newIds as string[])] : [];
		const made: string[] = [...given];
		let next = 0;
		return () => {
			if (next < made.length) return made[next++];
			const id = newContentId();
			made.push(id);
			next++;
			this.payload.newIds = [...made];
			return id;
		};
	}

	/** The asked ids that are images of the acting account, ready and not expired. */
	protected async availableMedia(db: ActionDb, ids: Iterable<string>): Promise<Set<string>> {
		const available = new Set<string>();
		const repository = this.media(db) as (ReturnType<ContentAction['media']> & { get?(id: string): unknown }) | undefined;
		for (const id of new Set(ids)) {
			const record = ((await this.mediaDoc(db, id)) ?? (repository?.get?.(id) as MediaRecord | undefined) ?? null) as MediaRecord | null;
			if (record && record.uid === this.uid && record.type === 'image' && record.isReady !== false && record.expiresAt == null)
				available.add(id);
		}
		return available;
	}

	/**
	 * Brings the media relations of top-level slots in line with a new draft:
	 * relations of old slots whose media is referenced neither by the new
	 * draft, the published content nor the space block are released, and the
	 * new draft's media slots are attached.
	 */
	protected async syncRelations(db: ActionDb, stack: Stack, newDraft: ContentDraft, oldBlocks: readonly Block[], newBlocks: readonly Block[], sortingOf: (blockIndex: number, mediaPosition: number) => number): Promise<void> {
		const stillUsed = (mediaId: string) =>
			referencesMedia(newDraft, mediaId) || referencesMedia(stack.content ?? null, mediaId) || referencesMedia(stack.spaceBlock ?? null, mediaId);
		for (const block of oldBlocks)
			for (const slot of block.slots ?? [])
				for (const mediaId of collectSlotMediaIds(slot, new Set()))
					if (!stillUsed(mediaId)) await this.releaseMedia(db, slot.id, mediaId);
		let position = 0;
		for (const [blockIndex, block] of newBlocks.entries())
			for (const slot of block.slots ?? []) {
				if (slot.type !== 'media' || !slot.primaryMediaId) continue;
				const sorting = sortingOf(blockIndex, position++);
				const known = oldBlocks.some((old) => old.slots.some((each) => each.id === slot.id && each.primaryMediaId === slot.primaryMediaId));
				if (!known) await this.attachMedia(db, { objectId: slot.id, objectType: 'slot', mediaId: slot.primaryMediaId, sorting, level: 0 });
			}
	}

	protected async replaceDraft(db: ActionDb, draft: ContentDraft): Promise<void> {
		await this.writeContent(db, [{ op: 'replaceContentDraft', contentDraft: deepClone(draft) }]);
	}
}

export class SaveStoryDocumentAction extends DocumentAction {
	protected readonly refusals = storyRefusals;
	protected readonly documentKey = 'document';
	protected fits(stack: Stack) {
		return stack.type === 'story';
	}

	override async handle(db: ActionDb) {
		const stack = await this.checkedStack(db);
		const document = parseStoryDocument(this.payload.document);
		const saving = storyDocumentSavingProblem(document);
		if (saving) refuse(saving);
		const draft = stack.contentDraft ?? { blocks: [], mediaIds: [] };
		const photos = document.items.flatMap((item) => (item.type === 'photo' ? [item.mediaId] : []));
		const available = await this.availableMedia(db, [...blockMediaIds(draft.blocks), ...photos]);
		if (photos.some((id) => !available.has(id))) refuse('A selected photo is unavailable. Choose an owned, ready image.');
		const written = writeStoryDocument(draft, document, stack.layout || 'issue', available, { newId: this.idSource() });
		if (written === draft) return this.operations;
		await this.replaceDraft(db, written);
		// Preserved blocks keep their relations; only photo items are synchronised.
		const preserved = new Set(document.items.filter((item) => item.type === 'preserve').map((item) => item.id));
		const photoBlocks = (blocks: readonly Block[]) => blocks.filter((block) => !preserved.has(block.id) && block.slots?.[0]?.type === 'media');
		const order = new Map(written.blocks.map((block, index) => [block.id, index]));
		const newPhotos = photoBlocks(written.blocks);
		await this.syncRelations(db, stack, written, photoBlocks(draft.blocks ?? []), newPhotos, (blockIndex) => (order.get(newPhotos[blockIndex].id) ?? 0) + 1);
		return this.operations;
	}
}

export class ComposePhotoStoryAction extends DocumentAction {
	protected readonly refusals: Refusals = { ...storyRefusals, owned: 'Choose an owned photo story in a Zine or Portfolio' };
	protected readonly documentKey = 'composition';
	protected fits(stack: Stack) {
		return stack.type === 'story' && stack.layout === 'issue';
	}

	override async validate(db: ActionDb): Promise<boolean> {
		await super.validate(db);
		const stack = await this.checkedStack(db);
		if (!isRecord(stack.properties) || String(stack.properties.photoStoryApp ?? '') !== '1')
			throw new ActionValidationError('This story was not created in the photo-story app');
		return true;
	}

	override async handle(db: ActionDb) {
		const stack = await this.checkedStack(db);
		const composition = parsePhotoStory(this.payload.composition);
		const saving = photoStorySavingProblem(composition);
		if (saving) refuse(saving);
		const draft = stack.contentDraft ?? { blocks: [], mediaIds: [] };
		if ((draft.blocks ?? []).length > 0) readPhotoStory(draft);
		const written = writePhotoStory(draft, composition, { newId: this.idSource() });
		const available = await this.availableMedia(db, written.mediaIds);
		if (written.mediaIds.some((id) => !available.has(id))) refuse('A selected image is unavailable');
		await this.replaceDraft(db, written);
		await this.syncRelations(db, stack, written, draft.blocks ?? [], written.blocks, (_block, position) => position);
		return this.operations;
	}
}

/** Base of the two page classes: the page checks and the relation synchronisation of a replaced draft. */
abstract class PageDraftAction extends DocumentAction {
	protected readonly refusals = pageRefusals;
	protected fits(stack: Stack) {
		return stack.type === 'page';
	}

	/**
	 * Relations keyed by slot and media that left the draft are released
	 * (the release leaves media still referenced elsewhere alone); new ones are
	 * attached, sorting counting up.
	 */
	protected async syncPageRelations(db: ActionDb, before: ContentDraft, after: ContentDraft): Promise<void> {
		const key = (relation: { objectId: string; mediaId: string }) => `${relation.objectId}\u0000${relation.mediaId}`;
		const old = pageMediaRelations(before);
		const now = pageMediaRelations(after);
		const oldKeys = new Set(old.map(key));
		const nowKeys = new Set(now.map(key));
		for (const relation of old) if (!nowKeys.has(key(relation))) await this.releaseMedia(db, relation.objectId, relation.mediaId);
		let sorting = 0;
		for (const relation of now) {
			sorting++;
			if (!oldKeys.has(key(relation)))
				await this.attachMedia(db, { objectId: relation.objectId, objectType: 'slot', mediaId: relation.mediaId, sorting, level: relation.level });
		}
	}
}

export class SavePageDocumentAction extends PageDraftAction {
	protected readonly documentKey = 'document';

	override async handle(db: ActionDb) {
		const stack = await this.checkedStack(db);
		const document = parsePageDocument(this.payload.document);
		const draft = stack.contentDraft ?? { blocks: [], mediaIds: [] };
		const asked = pageDocumentMediaIds(document);
		const available = await this.availableMedia(db, [...blockMediaIds(draft.blocks), ...asked]);
		const unavailable = asked.find((id) => !available.has(id));
		if (unavailable) refuse(`Image ${unavailable} is unavailable. Choose an owned, ready image.`);
		const written = writePageDocument(draft, document, available, { newId: this.idSource() });
		if (written === draft) return this.operations;
		await this.replaceDraft(db, written);
		await this.syncPageRelations(db, draft, written);
		return this.operations;
	}
}

export class RevertPageDraftAction extends PageDraftAction {
	protected readonly documentKey = null;

	override async handle(db: ActionDb) {
		const stack = await this.checkedStack(db);
		const published = stack.content as ContentDraft | null | undefined;
		if (!isRecord(published) || stack.publishedAt == null)
			refuse('This page has never been published, so there is no published version to return to.');
		const draft = stack.contentDraft ?? { blocks: [], mediaIds: [] };
		const restored = { ...deepClone(published), blocks: deepClone(published.blocks ?? []), mediaIds: deepClone(published.mediaIds ?? []) } as ContentDraft;
		await this.replaceDraft(db, restored);
		await this.syncPageRelations(db, draft, restored);
		return this.operations;
	}
}

export const documentActionClasses = {
	'stack.save-story-document': SaveStoryDocumentAction,
	'stack.compose-photo-story': ComposePhotoStoryAction,
	'stack.save-page-document': SavePageDocumentAction,
	'stack.revert-page-draft': RevertPageDraftAction
};
