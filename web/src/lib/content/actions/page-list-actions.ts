/**
 * The one class behind every "page-list." action: it finds the list slot,
 * works on a copy of it, validates with the page-list model and writes the
 * draft once; media and asset releases run after the write. Runs on the
 * page's single thread, or in Node.
 */
import { ActionValidationError, deepClone, deepEqual } from '../action';
import type { ActionDb } from '../action-db';
import { prototypeKeys } from '../clipboard-guard';
import type { Properties, Slot, Stack } from '../content-types';
import { contentMediaOrder } from '../media-references';
import {
	PageListError,
	eventColumns,
	logoSizePercent,
	maxListItems,
	pageListCell,
	pageListColumns,
	pageListKind,
	pageListLink,
	pageListKinds,
	parseColumnWidth,
	tableColumnsText,
	validItemIds,
	validateEventsTitle,
	validateTableColumns,
	validateTitleColumnLabel,
	widthText,
	type LinkType,
	type PageListColumn,
	type PageListKind
} from '../page-lists';
import { ContentAction, findSlotIn, isImage, isRecord, textOf, type MediaRecord } from './content-action';

const patchableFields = new Set(['caption', 'link', 'linkType', 'widthPercent', 'heightPercent']);
const hasCells = (kind: PageListKind) => kind === 'table' || kind === 'event-list';
const takesMedia = (kind: PageListKind) => kind === 'link-list' || kind === 'event-list';

interface ItemInput {
	id: string;
	caption?: unknown;
	link?: unknown;
	linkType?: unknown;
	values?: Record<string, unknown>;
	mediaId?: string;
	assetId?: unknown;
	widthPercent?: unknown;
	heightPercent?: unknown;
}

/** Builds a list item; throws `PageListError` on an invalid value. */
function buildItem(kind: PageListKind, columns: readonly PageListColumn[], input: ItemInput, sorting: number): Slot {
	const linkType: LinkType = input.linkType === 'internal' ? 'internal' : 'external';
	const properties: Properties = { linkType, link: pageListLink(input.link, linkType) };
	for (const column of columns) properties[column.id] = pageListCell(column, input.values?.[column.id]);
	if (kind === 'logo-list') {
		properties.assetId = textOf(input.assetId).trim();
		properties.widthPercent = logoSizePercent(input.widthPercent);
		properties.heightPercent = logoSizePercent(input.heightPercent);
	}
	const media = takesMedia(kind) && input.mediaId ? input.mediaId : null;
	return {
		id: input.id,
		name: 'item',
		type: media ? 'media' : 'empty',
		sorting,
		level: 1,
		primaryMediaId: media,
		mediaIds: media ? [media] : [],
		caption: textOf(input.caption).trim(),
		text: '',
		properties,
		slots: []
	};
}

export class PageListAction extends ContentAction {
	private readonly mediaReleases: { objectId: string; mediaId: string }[] = [];
	private readonly assetReleases: { objectId: string; assetId: string }[] = [];
	private readonly mediaAttaches: { media: MediaRecord; objectId: string; sorting: number }[] = [];
	private readonly assetAttaches: { objectId: string; assetId: string }[] = [];

	override async handle(db: ActionDb) {
		try {
			return await this.run(db);
		} catch (error) {
			if (error instanceof PageListError) throw new ActionValidationError(error.message);
			throw error;
		}
	}

	private async run(db: ActionDb) {
		const stack = await this.readStack(db);
		const listSlotId = textOf(this.payload.listSlotId);
		const found = findSlotIn(stack.contentDraft.blocks ?? [], listSlotId, 'contentDraft');
		if (!found) throw new ActionValidationError(`Slot not found in stack ${listSlotId}`);
		const list = deepClone(found.slot);
		if (this.name === 'page-list.create') this.create(list);
		else {
			if (found.depth !== 0 || list.type !== 'list') throw new ActionValidationError('Slot is not a top-level Page List');
			const kind = pageListKind(list);
			await this.change(db, stack, list, kind, pageListColumns(list));
		}
		const queued = this.mediaReleases.length + this.assetReleases.length + this.mediaAttaches.length + this.assetAttaches.length;
		if (deepEqual(list, found.slot) && queued === 0) return this.operations;
		if (found.depth !== 0) throw new ActionValidationError('Page List must belong directly to a block');
		const draft = deepClone(stack.contentDraft);
		const place = findSlotIn(draft.blocks, list.id, 'contentDraft')!;
		place.container[place.index] = list;
		draft.mediaIds = contentMediaOrder(draft);
		await this.writeContent(db, [{ op: 'replaceContentDraft', contentDraft: draft }]);
		for (const { media, objectId, sorting } of this.mediaAttaches) {
			await this.restoreMedia(db, media);
			await this.attachMedia(db, { objectId, objectType: 'slot', mediaId: media.id, sorting, level: 1 });
		}
		for (const asset of this.assetAttaches) await this.attachAsset(db, asset);
		for (const release of this.mediaReleases) await this.releaseMedia(db, release.objectId, release.mediaId);
		for (const release of this.assetReleases) await this.releaseAsset(db, release);
		return this.operations;
	}

	private create(list: Slot): void {
		if (list.type !== 'empty' || (list.slots ?? []).length > 0 || list.primaryMediaId || (list.mediaIds ?? []).length > 0)
			throw new ActionValidationError('Only an empty slot can become a Page List');
		const kind = this.payload.kind;
		if (typeof kind !== 'string' || !(pageListKinds as readonly string[]).includes(kind)) throw new PageListError('Invalid Page List kind');
		const properties: Properties = { listKind: kind };
		let columns: PageListColumn[] = [];
		if (kind === 'table') {
			columns = [{ id: 'value', label: 'Value', type: 'text' }];
			properties.listColumns = tableColumnsText(columns);
			properties.titleColumnLabel = 'Title';
		} else if (kind === 'event-list') {
			properties.listTitle = 'Events';
			columns = [...eventColumns];
		}
		Object.assign(list, { type: 'list', text: '', caption: '', properties });
		list.slots = [buildItem(kind as PageListKind, columns, { id: this.newItemId([]) }, 0)];
	}

	private newItemId(items: readonly Slot[]): string {
		const id = this.payloadId('itemId');
		if (!validItemIds([id])) throw new PageListError('Invalid Page List item ids');
		if (items.some((item) => item.id === id)) throw new ActionValidationError('Page List item id already exists');
		return id;
	}

	private item(list: Slot): Slot {
		const item = (list.slots ?? []).find((each) => each.id === this.payload.itemId);
		if (!item) throw new ActionValidationError('Page List item not found');
		return item;
	}

	private async change(db: ActionDb, stack: Stack, list: Slot, kind: PageListKind, columns: PageListColumn[]): Promise<void> {
		list.slots ??= [];
		switch (this.name) {
			case 'page-list.add-item':
				if (list.slots.length >= maxListItems) throw new ActionValidationError(`Page Lists support up to ${maxListItems} items`);
				list.slots.push(buildItem(kind, columns, { id: this.newItemId(list.slots) }, list.slots.length));
				return;
			case 'page-list.set-structure':
				return this.setStructure(list, kind, columns);
			case 'page-list.patch-item':
				return this.patchItem(list, kind);
			case 'page-list.set-cell': {
				if (!hasCells(kind)) throw new ActionValidationError(`A ${kind} has no cells`);
				const column = columns.find((each) => each.id === this.payload.columnId);
				if (!column) throw new ActionValidationError('Table column not found');
				const item = this.item(list);
				item.properties = { ...item.properties, [column.id]: pageListCell(column, this.payload.value) };
				return;
			}
			case 'page-list.reorder-items': {
				const ids = Array.isArray(this.payload.itemIds) ? this.payload.itemIds : [];
				const current = list.slots.map((item) => item.id);
				if (ids.length !== current.length || new Set(ids).size !== ids.length || !ids.every((id) => current.includes(id as string)))
					throw new ActionValidationError('Invalid item order');
				list.slots = ids.map((id, sorting) => ({ ...list.slots.find((item) => item.id === id)!, sorting }));
				return;
			}
			case 'page-list.set-media':
				return this.setMedia(db, stack, list, kind);
			case 'page-list.set-asset':
				return this.setAsset(db, stack, list, kind);
			case 'page-list.remove-item': {
				const item = this.item(list);
				list.slots = list.slots.filter((each) => each !== item);
				list.slots.forEach((each, sorting) => (each.sorting = sorting));
				this.queueReleases(item);
				return;
			}
			case 'page-list.replace-items':
				return this.replaceItems(db, stack, list, kind, columns);
			default:
				throw new ActionValidationError(`Unsupported Page List action: ${this.name}`);
		}
	}

	private queueReleases(item: Slot): void {
		if (item.primaryMediaId) this.mediaReleases.push({ objectId: item.id, mediaId: item.primaryMediaId });
		const assetId = item.properties?.assetId;
		if (typeof assetId === 'string' && assetId) this.assetReleases.push({ objectId: item.id, assetId });
	}

	private setStructure(list: Slot, kind: PageListKind, columns: PageListColumn[]): void {
		if (kind === 'event-list') {
			list.properties = { ...list.properties, listTitle: validateEventsTitle(this.payload.listTitle) };
			return;
		}
		if (kind !== 'table') throw new ActionValidationError('Only Tables have configurable columns');
		const titleWidth = parseColumnWidth(this.payload.titleColumnWidth);
		const next = validateTableColumns(this.payload.columns, titleWidth);
		for (const column of next) {
			const existing = columns.find((each) => each.id === column.id);
			if (existing && existing.type !== column.type) throw new ActionValidationError('Existing column types cannot be changed');
		}
		const removed = columns.filter((column) => !next.some((each) => each.id === column.id));
		const populated = removed.some((column) => list.slots.some((item) => !['', undefined, null].includes(item.properties?.[column.id] as never)));
		if (populated && this.payload.confirmDeletePopulated !== true)
			throw new ActionValidationError('Deleting a populated column requires confirmation');
		for (const item of list.slots) {
			const properties = { ...item.properties };
			for (const column of removed) delete properties[column.id];
			item.properties = properties;
		}
		const label = this.payload.titleColumnLabel === undefined ? (list.properties.titleColumnLabel as string) || 'Title' : this.payload.titleColumnLabel;
		const properties: Properties = {
			...list.properties,
			listColumns: tableColumnsText(next),
			titleColumnLabel: validateTitleColumnLabel(label, next)
		};
		if (titleWidth) properties.titleColumnWidth = widthText(titleWidth);
		else delete properties.titleColumnWidth;
		list.properties = properties;
	}

	private patchItem(list: Slot, kind: PageListKind): void {
		const changes = this.payload.changes;
		if (!isRecord(changes) || Object.keys(changes).length === 0) throw new ActionValidationError('Invalid Page List item changes');
		if (Object.keys(changes).some((key) => !patchableFields.has(key) || prototypeKeys.has(key)))
			throw new ActionValidationError('Invalid Page List item field');
		const item = this.item(list);
		const properties = { ...item.properties };
		if ('caption' in changes) item.caption = textOf(changes.caption).trim();
		if ('linkType' in changes) {
			const linkType: LinkType = changes.linkType === 'internal' ? 'internal' : 'external';
			properties.linkType = linkType;
			if (!('link' in changes)) {
				try {
					properties.link = pageListLink(properties.link, linkType);
				} catch {
					properties.link = '';
				}
			}
		}
		if ('link' in changes) properties.link = pageListLink(changes.link, properties.linkType === 'internal' ? 'internal' : 'external');
		for (const key of ['widthPercent', 'heightPercent'] as const) {
			if (!(key in changes)) continue;
			if (kind !== 'logo-list') throw new ActionValidationError('Logo size is only available on Logo Lists');
			properties[key] = logoSizePercent(changes[key]);
		}
		item.properties = properties;
	}

	private async ownedImage(db: ActionDb, stack: Stack, mediaId: string): Promise<MediaRecord> {
		const media = await this.mediaDoc(db, mediaId);
		if (!media || media.uid !== stack.uid || !isImage(media)) throw new ActionValidationError(`Media ${mediaId} is not an owned image`);
		return media;
	}

	private async ownedLogo(stack: Stack, db: ActionDb, assetId: string): Promise<void> {
		if (!(await this.assets(db)?.isOwnedLogo(assetId, stack.uid))) throw new ActionValidationError(`Asset ${assetId} is not an owned logo`);
	}

	private async setMedia(db: ActionDb, stack: Stack, list: Slot, kind: PageListKind): Promise<void> {
		if (!takesMedia(kind)) throw new ActionValidationError('Only Link Lists and Events support Media images');
		const item = this.item(list);
		const mediaId = textOf(this.payload.mediaId);
		if (mediaId === (item.primaryMediaId ?? '')) return;
		if (mediaId) this.mediaAttaches.push({ media: await this.ownedImage(db, stack, mediaId), objectId: item.id, sorting: 0 });
		if (item.primaryMediaId) this.mediaReleases.push({ objectId: item.id, mediaId: item.primaryMediaId });
		Object.assign(item, { type: mediaId ? 'media' : 'empty', primaryMediaId: mediaId || null, mediaIds: mediaId ? [mediaId] : [] });
	}

	private async setAsset(db: ActionDb, stack: Stack, list: Slot, kind: PageListKind): Promise<void> {
		if (kind !== 'logo-list') throw new ActionValidationError('Only Logo Lists support Assets');
		const item = this.item(list);
		const assetId = textOf(this.payload.assetId).trim();
		const old = textOf(item.properties?.assetId);
		if (assetId === old) return;
		if (assetId) {
			await this.ownedLogo(stack, db, assetId);
			this.assetAttaches.push({ objectId: item.id, assetId });
		}
		if (old) this.assetReleases.push({ objectId: item.id, assetId: old });
		item.properties = { ...item.properties, assetId };
	}

	private async replaceItems(db: ActionDb, stack: Stack, list: Slot, kind: PageListKind, columns: PageListColumn[]): Promise<void> {
		const rows = this.payload.rows;
		if (!Array.isArray(rows)) throw new ActionValidationError('Invalid Page List replacement rows');
		if (rows.length > maxListItems) throw new ActionValidationError(`Page Lists support up to ${maxListItems} items`);
		const expected = this.payload.expectedColumnIds;
		if (!deepEqual(expected, columns.map((column) => column.id)))
			throw new ActionValidationError('Table columns changed while the CSV was being reviewed');
		const ids = this.payloadIds('slotIds', rows.length);
		if (!validItemIds(ids)) throw new PageListError('Invalid Page List item ids');
		const items: Slot[] = [];
		const attaches: typeof this.mediaAttaches = [];
		const assets: typeof this.assetAttaches = [];
		for (const [index, row] of rows.entries()) {
			const n = index + 1;
			if (!isRecord(row)) throw new ActionValidationError(`Invalid Page List replacement row ${n}`);
			if (!isRecord(row.values)) throw new ActionValidationError(`Invalid Page List values at row ${n}`);
			const mediaId = takesMedia(kind) ? textOf(row.mediaId) : '';
			if (mediaId) attaches.push({ media: await this.ownedImage(db, stack, mediaId), objectId: ids[index], sorting: index });
			const assetId = kind === 'logo-list' ? textOf(row.assetId).trim() : '';
			if (assetId) {
				await this.ownedLogo(stack, db, assetId);
				assets.push({ objectId: ids[index], assetId });
			}
			items.push(buildItem(kind, columns, { ...(row as Omit<ItemInput, 'id'>), id: ids[index], values: row.values, mediaId }, index));
		}
		for (const item of list.slots) this.queueReleases(item);
		this.mediaAttaches.push(...attaches);
		this.assetAttaches.push(...assets);
		list.slots = items;
	}
}

export const pageListActionClasses = Object.fromEntries(
	[
		'page-list.create',
		'page-list.set-structure',
		'page-list.add-item',
		'page-list.remove-item',
		'page-list.reorder-items',
		'page-list.patch-item',
		'page-list.set-cell',
		'page-list.set-media',
		'page-list.set-asset',
		'page-list.replace-items'
	].map((name) => [name, PageListAction])
);
