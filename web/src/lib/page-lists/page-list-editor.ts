/**
 * The operations of the page-list editor: every edit of a row, a cell, the table's
 * structure, media and logos becomes one page-list action, checked first by the same
 * rules the action applies and sent only when it changes something. Failures become
 * error toasts with their message. Pure apart from the injected effects (push, toast,
 * confirm, uploads), so it runs in tests without a page.
 */
import { uploadMultipart } from '$lib/api/app-client';
import type { Slot } from '$lib/content/content-types';
import { newContentId } from '$lib/content/content-id';
import {
	PageListError,
	logoSizePercent,
	maxListItems,
	pageListCell,
	pageListLink,
	parseColumnWidth,
	validItemIds,
	validateEventsTitle,
	validateTableColumns,
	validateTitleColumnLabel,
	widthText,
	type ColumnType,
	type LinkType,
	type PageListColumn,
	type PageListKind
} from '$lib/content/page-lists';
import { assetCache, type PageAsset } from './asset-cache';
import { fileExtension } from './asset-files';
import { importCsv } from './import-csv';
import { isolatedName } from '$lib/ui/text';

export const maxColumns = 5;
export const maxPngLogoBytes = 1_048_576;

export interface PushedAction {
	name: string;
	uid: string;
	payload: Record<string, unknown>;
}

export interface PageListEditorOptions {
	stackId: string;
	uid: string;
	getColumns: () => readonly PageListColumn[];
	getTitleColumnLabel: () => string;
	getKind: () => PageListKind;
	getList: () => Slot;
	getSelected: () => Slot | null;
	isUploading: () => boolean;
	onAsset?: (asset: PageAsset) => void;
	/** The name of the file being imported, or null when the import ended. */
	onImportFile?: (name: string | null) => void;
	onSelectedId: (id: string | null) => void;
	onUploading: (busy: boolean) => void;
	// Effects, replaceable in tests.
	push: (action: PushedAction) => unknown;
	notifyError: (message: string) => void;
	confirm?: (message: string) => boolean;
	/** Uploads an image into an item's slot; without it the list takes no images. */
	uploadIntoSlot?: (file: File, target: { stackId: string; slotId: string; uid: string }) => Promise<unknown>;
	uploadLogo?: (file: File, fields: { name: string; type: string }) => Promise<PageAsset>;
	newId?: () => string;
	randomChars?: (count: number) => string;
}

const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
export function randomChars(count: number): string {
	const bytes = crypto.getRandomValues(new Uint8Array(count));
	return [...bytes].map((byte) => alphabet[byte % alphabet.length]).join('');
}

/** POST /asset as multipart; the reply's asset (wrapped in `data` by the service). */
export async function postLogo(file: File, fields: { name: string; type: string }): Promise<PageAsset> {
	const reply = await uploadMultipart<{ data?: PageAsset } & Partial<PageAsset>>('/asset', file, fields);
	const asset = reply?.data ?? (reply as PageAsset | undefined);
	if (!asset || typeof asset.id !== 'string') throw new Error('Could not upload the logo');
	return asset;
}

/** A link as typed: trimmed; internal when it is a root path (not "//"), else external. */
export function linkOf(text: string): { link: string; linkType: LinkType } {
	const link = text.trim();
	return { link, linkType: link.startsWith('/') && !link.startsWith('//') ? 'internal' : 'external' };
}

/** Whether `next` holds the same ids as `current`, each once, in another order. */
export function isReorder(current: readonly string[], next: readonly string[]): boolean {
	if (next.length !== current.length || new Set(next).size !== next.length) return false;
	if (!next.every((id) => current.includes(id))) return false;
	return next.some((id, index) => id !== current[index]);
}

const messageOf = (error: unknown, fallback: string) =>
	error instanceof Error && error.message ? error.message : typeof error === 'object' && error && typeof (error as { message?: unknown }).message === 'string' ? String((error as { message: string }).message) : fallback;

const hasValue = (value: unknown) => value !== undefined && value !== null && value !== '';

export function pageListEditor(options: PageListEditorOptions) {
	const { stackId, uid } = options;
	const newId = options.newId ?? newContentId;
	const random = options.randomChars ?? randomChars;
	const uploadLogoFile = options.uploadLogo ?? postLogo;

	function push(name: string, payload: Record<string, unknown>): void {
		options.push({ name, uid, payload: { stackId, listSlotId: options.getList().id, ...payload } });
	}

	/** Runs an edit; a refused value becomes an error toast. Returns whether it ran through. */
	function attempt(edit: () => void): boolean {
		try {
			edit();
			return true;
		} catch (error) {
			options.notifyError(messageOf(error, 'Could not change the list'));
			return false;
		}
	}

	const items = () => options.getList().slots ?? [];
	const propertiesOf = (item: Slot) => (item.properties ?? {}) as Record<string, unknown>;

	function structure(columns: readonly PageListColumn[], extra: Record<string, unknown> = {}): void {
		const titleWidth = parseColumnWidth(propertiesOf(options.getList()).titleColumnWidth ?? undefined);
		const checked = validateTableColumns(columns, 'titleColumnWidth' in extra ? parseColumnWidth(extra.titleColumnWidth || undefined) : titleWidth);
		push('page-list.set-structure', { columns: checked, confirmDeletePopulated: false, ...extra });
	}

	const operations = {
		setItem(item: Slot, field: string, value: unknown): void {
			attempt(() => {
				if (field === 'caption') {
					const caption = String(value ?? '').trim();
					if (caption !== (item.caption ?? '')) push('page-list.patch-item', { itemId: item.id, changes: { caption } });
					return;
				}
				if (field === 'widthPercent' || field === 'heightPercent') {
					const percent = logoSizePercent(value);
					if (percent !== logoSizePercent(propertiesOf(item)[field])) push('page-list.patch-item', { itemId: item.id, changes: { [field]: percent } });
					return;
				}
				throw new PageListError('Invalid Page List item field');
			});
		},

		setLink(item: Slot, text: string): void {
			attempt(() => {
				const { link, linkType } = linkOf(text);
				const checked = pageListLink(link, linkType);
				const properties = propertiesOf(item);
				if (checked !== (properties.link ?? '') || linkType !== (properties.linkType === 'internal' ? 'internal' : 'external'))
					push('page-list.patch-item', { itemId: item.id, changes: { linkType, link: checked } });
			});
		},

		setLogoSize(item: Slot, value: unknown): void {
			attempt(() => {
				const percent = logoSizePercent(value);
				const properties = propertiesOf(item);
				if (percent !== logoSizePercent(properties.widthPercent) || percent !== logoSizePercent(properties.heightPercent))
					push('page-list.patch-item', { itemId: item.id, changes: { widthPercent: percent, heightPercent: percent } });
			});
		},

		setCell(item: Slot, column: PageListColumn, value: unknown): void {
			attempt(() => {
				const checked = pageListCell(column, value);
				const stored = propertiesOf(item)[column.id];
				if (checked === (stored ?? '')) return;
				push('page-list.set-cell', { itemId: item.id, columnId: column.id, value: checked });
			});
		},

		addItem(): void {
			attempt(() => {
				if (items().length >= maxListItems) throw new PageListError(`Page Lists support up to ${maxListItems} items`);
				const itemId = newId();
				push('page-list.add-item', { itemId });
				options.onSelectedId(itemId);
			});
		},

		removeItem(item: Slot): void {
			push('page-list.remove-item', { itemId: item.id });
			options.onSelectedId(null);
		},

		moveItem(index: number, step: -1 | 1): void {
			const ids = items().map((item) => item.id);
			const target = index + step;
			if (index < 0 || index >= ids.length || target < 0 || target >= ids.length) return;
			[ids[index], ids[target]] = [ids[target], ids[index]];
			operations.reorderItems(ids);
		},

		reorderItems(next: readonly (string | Slot)[]): void {
			const ids = next.map((entry) => (typeof entry === 'string' ? entry : entry.id));
			if (isReorder(items().map((item) => item.id), ids) && validItemIds(ids)) push('page-list.reorder-items', { itemIds: ids });
		},

		addColumn(type: ColumnType): void {
			attempt(() => {
				const columns = options.getColumns();
				if (columns.length >= maxColumns) throw new PageListError(`A Table requires between 1 and ${maxColumns} columns`);
				const used = new Set(columns.map((column) => column.label.trim().toLowerCase()));
				let n = columns.length + 1;
				// "Column 3" may already be a label after renames and deletes.
				while (used.has(`column ${n}`)) n += 1;
				structure([...columns, { id: `column-${random(8)}`, label: `Column ${n}`, type }]);
			});
		},

		renameColumn(index: number, label: string): void {
			attempt(() => {
				const columns = options.getColumns();
				const column = columns[index];
				const clean = label.trim();
				if (!column || clean === column.label) return;
				structure(columns.map((each, at) => (at === index ? { ...each, label: clean } : each)));
			});
		},

		renameTitleColumn(label: string): void {
			attempt(() => {
				const clean = label.trim();
				if (clean === options.getTitleColumnLabel()) return;
				const columns = options.getColumns();
				structure(columns, { titleColumnLabel: validateTitleColumnLabel(clean, columns) });
			});
		},

		moveColumn(index: number, step: -1 | 1): void {
			const columns = [...options.getColumns()];
			const target = index + step;
			if (index < 0 || target < 0 || index >= columns.length || target >= columns.length) return;
			[columns[index], columns[target]] = [columns[target], columns[index]];
			attempt(() => structure(columns));
		},

		reorderColumns(next: readonly PageListColumn[]): void {
			const current = options.getColumns().map((column) => column.id);
			const ids = next.map((column) => column.id);
			if (!isReorder(current, ids)) return;
			attempt(() => structure(ids.map((id) => options.getColumns().find((column) => column.id === id)!)));
		},

		deleteColumn(index: number): void {
			attempt(() => {
				const columns = options.getColumns();
				const column = columns[index];
				if (!column) return;
				const populated = items().some((item) => hasValue(propertiesOf(item)[column.id]));
				if (populated && !(options.confirm ?? globalThis.confirm)(`Delete “${isolatedName(column.label)}” and all of its values?`)) return;
				const rest = columns.filter((_, at) => at !== index);
				const titleWidth = parseColumnWidth(propertiesOf(options.getList()).titleColumnWidth ?? undefined);
				push('page-list.set-structure', { columns: validateTableColumns(rest, titleWidth), confirmDeletePopulated: populated });
			});
		},

		/** A column's width, or the title column's with `column` null; returns the refusal text or null. */
		setColumnWidth(column: PageListColumn | null, text: string): string | null {
			try {
				const parsed = parseColumnWidth(text);
				const width = parsed ? widthText(parsed) : undefined;
				const columns = options.getColumns();
				if (column === null) {
					const stored = propertiesOf(options.getList()).titleColumnWidth;
					const current = parseColumnWidth(stored ?? undefined);
					if ((current ? widthText(current) : undefined) === width) return null;
					structure(columns, { titleColumnWidth: width ?? '' });
					return null;
				}
				if ((column.width ?? undefined) === width) return null;
				structure(
					columns.map((each) => {
						if (each.id !== column.id) return each;
						const { width: _old, ...rest } = each;
						return width ? { ...rest, width } : rest;
					})
				);
				return null;
			} catch (error) {
				return messageOf(error, 'Invalid width');
			}
		},

		setListTitle(title: string): void {
			attempt(() => {
				const clean = validateEventsTitle(title);
				const stored = propertiesOf(options.getList()).listTitle;
				if (clean === (typeof stored === 'string' && stored.trim() ? stored : 'Events')) return;
				push('page-list.set-structure', { listTitle: clean });
			});
		},

		canUploadMedia: () => Boolean(options.uploadIntoSlot),

		async uploadMedia(files: readonly File[] | FileList | null): Promise<void> {
			const file = files?.[0];
			const item = options.getSelected();
			if (!file || !item || options.isUploading() || !options.uploadIntoSlot) return;
			options.onUploading(true);
			try {
				await options.uploadIntoSlot(file, { stackId, slotId: item.id, uid });
			} catch (error) {
				options.notifyError(messageOf(error, 'Could not upload the image'));
			} finally {
				options.onUploading(false);
			}
		},

		removeMedia(item: Slot): void {
			push('page-list.set-media', { itemId: item.id, mediaId: null });
		},

		async uploadLogo(files: readonly File[] | FileList | null): Promise<void> {
			const file = files?.[0];
			const item = options.getSelected();
			if (!file || !item || options.isUploading()) return;
			const extension = fileExtension(file.name);
			if (extension !== 'png' && extension !== 'svg') return options.notifyError('Logo Lists accept PNG or SVG assets');
			if (extension === 'png' && file.size > maxPngLogoBytes) return options.notifyError('PNG logos may not exceed 1 MB');
			options.onUploading(true);
			try {
				const asset = await uploadLogoFile(file, { name: `page-list.${item.id}.${random(8)}`, type: 'logo' });
				assetCache.putAsset(uid, asset);
				options.onAsset?.(asset);
				push('page-list.set-asset', { itemId: item.id, assetId: asset.id });
			} catch {
				options.notifyError('Could not upload the logo');
			} finally {
				options.onUploading(false);
			}
		},

		removeLogo(item: Slot): void {
			push('page-list.set-asset', { itemId: item.id, assetId: null });
		},

		async importFile(files: readonly File[] | FileList | null): Promise<void> {
			const file = files?.[0];
			if (!file) return;
			options.onImportFile?.(file.name);
			try {
				const columns = options.getColumns();
				const kind = options.getKind();
				const payload = await importCsv(file, { kind, columns, titleColumnLabel: kind === 'table' ? options.getTitleColumnLabel() : undefined }, newId);
				// The action checks each logo against the assets this page knows; load them first.
				const assetIds = payload.rows.flatMap((row) => (row.assetId ? [row.assetId] : []));
				if (assetIds.length > 0) await assetCache.loadAssets(uid, assetIds);
				push('page-list.replace-items', { ...payload });
				options.onSelectedId(null);
			} catch (error) {
				options.notifyError(messageOf(error, 'Could not import the CSV file'));
			} finally {
				options.onImportFile?.(null);
			}
		}
	};
	return operations;
}

export type PageListEditor = ReturnType<typeof pageListEditor>;
