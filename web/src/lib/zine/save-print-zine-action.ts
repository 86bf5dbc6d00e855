/**
 * The action "stack.save-print-zine": every change of a print zine is a whole
 * new document saved through it. It checks the sender may edit that zine,
 * that the draft is the one the document was made from, that temporary
 * replacements belong to this zine and that every photo used is a ready
 * image of the account; then it writes the page blocks, the media lists and
 * the settings in one content change. Runs in the page and in the stand-in.
 */
import { ActionConflictError, ActionValidationError } from '../content/action';
import type { ActionDb } from '../content/action-db';
import { ContentAction, isImage, type MediaRecord } from '../content/actions/content-action';
import type { Stack } from '../content/content-types';
import { usedMediaIds } from './page-layouts';
import { zineIntoDraft } from './zine-blocks';
import { idPattern, validateZineDocument, ZineDocumentError, zineSettingsText, type ZineDocument } from './zine-document';
import { removePhotoEverywhere } from './zine-operations';

export const savePrintZineActionName = 'stack.save-print-zine';
export const printZineLayout = 'print-zine';

export type SavePrintZinePayload = {
	stackId: string;
	expectedVersion: number;
	document: ZineDocument;
	removeUnavailablePhotos?: boolean;
};

const knownPayloadKeys = ['stackId', 'expectedVersion', 'document', 'removeUnavailablePhotos'];

/** The payload typed, or an `ActionValidationError` naming the first problem. */
export function parseSavePrintZinePayload(payload: Record<string, unknown>): SavePrintZinePayload {
	const { stackId, expectedVersion, document, removeUnavailablePhotos } = payload;
	if (Object.keys(payload).some((key) => !knownPayloadKeys.includes(key))) throw new ActionValidationError('Invalid print zine save');
	if (typeof stackId !== 'string' || !idPattern.test(stackId)) throw new ActionValidationError('Invalid print zine target');
	if (!Number.isInteger(expectedVersion) || (expectedVersion as number) < 0) throw new ActionValidationError('Invalid print zine version');
	if (removeUnavailablePhotos !== undefined && typeof removeUnavailablePhotos !== 'boolean') throw new ActionValidationError('Invalid print zine save');
	try {
		validateZineDocument(document);
	} catch (error) {
		if (error instanceof ZineDocumentError) throw new ActionValidationError(error.message);
		throw error;
	}
	return payload as unknown as SavePrintZinePayload;
}

function isUsable(media: MediaRecord | null, stack: Stack, uid: string): boolean {
	if (!media || media.uid !== uid || !isImage(media)) return false;
	if (media.isReady === false || media.expiresAt != null) return false;
	const draft = stack.contentDraft;
	const attached = media.stackId === stack.id || media.objectId === stack.id;
	return attached || draft.mediaIds.includes(media.id) || (draft.detachedMediaIds ?? []).includes(media.id);
}

export class SavePrintZineAction extends ContentAction {
	override async validate(): Promise<boolean> {
		const payload = parseSavePrintZinePayload(this.payload);
		if (this.objectType !== 'stack' || (this.objectId && this.objectId !== payload.stackId))
			throw new ActionValidationError('Invalid print zine target');
		return true;
	}

	override async handle(db: ActionDb) {
		const payload = parseSavePrintZinePayload(this.payload);
		if (this.objectId && this.objectId !== payload.stackId) throw new ActionValidationError('Invalid print zine target');
		const stack = await this.readStack(db);
		if (stack.uid !== this.uid || stack.type !== 'story' || stack.layout !== printZineLayout || stack.expiresAt != null)
			throw new ActionValidationError('Choose an owned active print zine');
		if ((Number(stack.versionDraft) || 0) !== payload.expectedVersion)
			throw new ActionConflictError('The zine changed. Try again with the latest draft.');

		const document = structuredClone(payload.document);
		const replacements = document.replacements ?? {};
		for (const [mediaId, replacement] of Object.entries(replacements)) {
			const prefix = `zines/${stack.uid}/${stack.id}/${mediaId}/`;
			if (!replacement.objectKey.startsWith(prefix) || (replacement.preview && !replacement.preview.objectKey.startsWith(prefix)))
				throw new ActionValidationError('Replacement belongs to another zine or photograph');
		}

		const toCheck = new Set([...usedMediaIds(document), ...Object.keys(replacements)]);
		const removed = new Set<string>();
		for (const mediaId of toCheck) {
			if (isUsable(await this.mediaDoc(db, mediaId), stack, this.uid)) continue;
			if (!payload.removeUnavailablePhotos) throw new ActionValidationError('Choose an attached, ready photo from your library');
			// The service drops what it cannot print; the local copy keeps the document as
			// sent and lets the service's answer bring the cleaned one.
			if (db.type === 'local') continue;
			removed.add(mediaId);
			removePhotoEverywhere(document, mediaId);
			delete replacements[mediaId];
		}
		if (document.replacements && Object.keys(replacements).length === 0) delete document.replacements;

		const used = [...usedMediaIds(document)];
		const previous = [...stack.contentDraft.mediaIds, ...(stack.contentDraft.detachedMediaIds ?? [])];
		const detachedMediaIds = [...new Set(previous.filter((id) => !used.includes(id) && !removed.has(id)))];
		const contentDraft = { ...zineIntoDraft(stack.contentDraft, document), mediaIds: used, detachedMediaIds };
		await this.writeContent(db, [
			{ op: 'replaceContentDraft', contentDraft },
			{ op: 'setStackProperties', properties: { printSettings: zineSettingsText(document) } }
		]);
		return this.operations;
	}
}
