/**
 * The board document: the JSON content of a board (and, as text, of a stack's
 * "canvas-layout-v1" property), its normal form, counting, geometry and the
 * pure operations the board actions and the canvas apply to it. Every
 * document from outside passes through `normalizeBoardContent`; every
 * operation returns a new document and leaves its input untouched (inputs may
 * be frozen). `items` is a null-prototype object and "__proto__", "prototype"
 * and "constructor" never become ids, so foreign keys cannot reach a
 * prototype. Pure; callable anywhere.
 */

export type BoardNodeKind = 'media' | 'group' | 'headline' | 'note' | 'board';

export interface GroupChild {
	id: string;
	dx: number;
	dy: number;
}

export type PlacedNode =
	| { kind: 'media'; id: string; x: number; y: number }
	| { kind: 'group'; id: string; x: number; y: number; children: GroupChild[] }
	| { kind: 'headline' | 'note'; id: string; x: number; y: number; text: string }
	| { kind: 'board'; id: string; x: number; y: number; boardId: string };

export type UnsortedNode =
	| { kind: 'media'; id: string }
	| { kind: 'headline' | 'note'; id: string; text: string }
	| { kind: 'board'; id: string; boardId: string };

export interface BoardContent {
	version: 1;
	items: Record<string, PlacedNode>;
	unsorted?: UnsortedNode[];
}

/** A node to add: `kind` defaults to "media"; missing coordinates mean the next free grid cell. */
export interface BoardNodeInput {
	id: string;
	kind?: 'media' | 'headline' | 'note' | 'board';
	text?: string;
	boardId?: string;
	x?: number;
	y?: number;
}

export interface NodePosition {
	id: string;
	x: number;
	y: number;
}

export const gridCellWidth = 170;
export const gridCellHeight = 120;
export const gridColumns = 6;
export const snapStep = 5;
export const canvasExtent = 2000;
export const headlineTextLimit = 500;
export const noteTextLimit = 20_000;
export const maxBoardNodes = 2000;
export const canvasLayoutProperty = 'canvas-layout-v1';
export const boardNodesRequireBoardId = 'Board nodes require boardId';

const prototypeKeys: ReadonlySet<string> = new Set(['__proto__', 'prototype', 'constructor']);

/** A node or board id: non-empty text other than a prototype key. */
export function isValidBoardId(value: unknown): value is string {
	return typeof value === 'string' && value.length > 0 && !prototypeKeys.has(value);
}

function isObject(value: unknown): value is Record<string, unknown> {
	return !!value && typeof value === 'object' && !Array.isArray(value);
}

function finite(value: unknown): value is number {
	return typeof value === 'number' && Number.isFinite(value);
}

function ownValue(record: Record<string, unknown>, key: string): unknown {
	return Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
}

function emptyItems(): Record<string, PlacedNode> {
	return Object.create(null) as Record<string, PlacedNode>;
}

function hasItem(document: BoardContent, id: string): boolean {
	return Object.prototype.hasOwnProperty.call(document.items, id);
}

function itemOf(document: BoardContent, id: string): PlacedNode | undefined {
	return hasItem(document, id) ? document.items[id] : undefined;
}

function cutText(value: unknown, limit: number): string {
	return typeof value === 'string' ? value.slice(0, limit) : '';
}

export function emptyBoardContent(): BoardContent {
	return { version: 1, items: emptyItems() };
}

function withUnsorted(items: Record<string, PlacedNode>, unsorted: readonly UnsortedNode[] | undefined): BoardContent {
	const document: BoardContent = { version: 1, items };
	if (unsorted && unsorted.length > 0) document.unsorted = [...unsorted];
	return document;
}

/** The placed shape of a raw entry (key order fixed: kind, id, x, y, then the kind's field), or null. */
function placedNodeOf(id: string, raw: unknown): PlacedNode | null {
	if (!isObject(raw)) return null;
	const x = ownValue(raw, 'x');
	const y = ownValue(raw, 'y');
	if (!finite(x) || !finite(y)) return null;
	const position = { x: Math.round(x), y: Math.round(y) };
	switch (ownValue(raw, 'kind')) {
		case 'media':
			return { kind: 'media', id, ...position };
		case 'group': {
			const seen = new Set<string>();
			const children: GroupChild[] = [];
			const list = ownValue(raw, 'children');
			for (const child of Array.isArray(list) ? list : []) {
				if (!isObject(child)) continue;
				const childId = ownValue(child, 'id');
				const dx = ownValue(child, 'dx');
				const dy = ownValue(child, 'dy');
				if (!isValidBoardId(childId) || childId === id || seen.has(childId) || !finite(dx) || !finite(dy)) continue;
				seen.add(childId);
				children.push({ id: childId, dx: Math.round(dx), dy: Math.round(dy) });
			}
			if (children.length === 0) return { kind: 'media', id, ...position };
			return { kind: 'group', id, ...position, children };
		}
		case 'headline':
			return { kind: 'headline', id, ...position, text: cutText(ownValue(raw, 'text'), headlineTextLimit) };
		case 'note':
			return { kind: 'note', id, ...position, text: cutText(ownValue(raw, 'text'), noteTextLimit) };
		case 'board': {
			const boardId = ownValue(raw, 'boardId');
			return isValidBoardId(boardId) ? { kind: 'board', id, ...position, boardId } : null;
		}
		default:
			return null;
	}
}

function unsortedNodeOf(raw: unknown): UnsortedNode | null {
	if (!isObject(raw)) return null;
	const id = ownValue(raw, 'id');
	if (!isValidBoardId(id)) return null;
	switch (ownValue(raw, 'kind')) {
		case 'media':
			return { kind: 'media', id };
		case 'headline':
			return { kind: 'headline', id, text: cutText(ownValue(raw, 'text'), headlineTextLimit) };
		case 'note':
			return { kind: 'note', id, text: cutText(ownValue(raw, 'text'), noteTextLimit) };
		case 'board': {
			const boardId = ownValue(raw, 'boardId');
			return isValidBoardId(boardId) ? { kind: 'board', id, boardId } : null;
		}
		default:
			return null;
	}
}

/**
 * Documents this module made in normal form. Documents are never changed in place, so
 * one of these is its own normal form: a board's document passes here several times per
 * change, which on a large board cost more than the change itself.
 */
const normalDocuments = new WeakSet<object>();

function knownNormal(document: BoardContent): BoardContent {
	normalDocuments.add(document);
	return document;
}

/** The normal form of any value (see the module note); anything unreadable gives the empty document. */
export function normalizeBoardContent(document: unknown): BoardContent {
	if (isObject(document) && normalDocuments.has(document)) return document as unknown as BoardContent;
	const source = isObject(document) ? document : {};
	const rawItems = ownValue(source, 'items');
	const items = emptyItems();
	if (isObject(rawItems)) {
		for (const key of Object.keys(rawItems)) {
			if (!isValidBoardId(key)) continue;
			const node = placedNodeOf(key, rawItems[key]);
			if (node) items[key] = node;
		}
	}
	// A media is placed once: as an item, or as the child of the first group holding it.
	const claimed = new Set<string>();
	for (const key of Object.keys(items)) {
		const node = items[key];
		if (node.kind !== 'group') continue;
		const children = node.children.filter((child) => !Object.prototype.hasOwnProperty.call(items, child.id) && !claimed.has(child.id));
		for (const child of children) claimed.add(child.id);
		if (children.length === node.children.length) continue;
		items[key] = children.length > 0 ? { ...node, children } : { kind: 'media', id: node.id, x: node.x, y: node.y };
	}
	const unsorted: UnsortedNode[] = [];
	const rawUnsorted = ownValue(source, 'unsorted');
	if (Array.isArray(rawUnsorted)) {
		const seen = new Set<string>();
		for (const raw of rawUnsorted) {
			const entry = unsortedNodeOf(raw);
			if (!entry || seen.has(entry.id) || claimed.has(entry.id) || Object.prototype.hasOwnProperty.call(items, entry.id)) continue;
			seen.add(entry.id);
			unsorted.push(entry);
		}
	}
	return knownNormal(withUnsorted(items, unsorted));
}

/** Whether a value is an object of version 1 with an object `items` (the document's outer shape). */
export function isBoardShape(value: unknown): boolean {
	return isObject(value) && ownValue(value, 'version') === 1 && isObject(ownValue(value, 'items'));
}

/** A document from JSON text, or null unless it is an object of version 1 with an object `items`. */
export function parseBoardContentText(text: unknown): BoardContent | null {
	if (typeof text !== 'string' || text.length === 0) return null;
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch {
		return null;
	}
	return isBoardShape(value) ? normalizeBoardContent(value) : null;
}

/** A board record's `content`: its normal form when it has the document's shape, else the empty document. */
export function parseBoardContent(value: unknown): BoardContent {
	return isBoardShape(value) ? normalizeBoardContent(value) : emptyBoardContent();
}

/** The layout kept in a stack's properties; the empty document when missing or unreadable. */
export function readCanvasLayout(properties: Record<string, unknown> | null | undefined): BoardContent {
	const value = properties && isObject(properties) ? ownValue(properties, canvasLayoutProperty) : undefined;
	if (typeof value === 'string') return parseBoardContentText(value) ?? emptyBoardContent();
	return parseBoardContent(value);
}

export function serializeCanvasLayout(document: unknown): string {
	return JSON.stringify(normalizeBoardContent(document));
}

// ---- counting ----

export function boardMediaIds(document: BoardContent): string[] {
	const ids: string[] = [];
	for (const node of Object.values(document.items)) {
		if (node.kind === 'media') ids.push(node.id);
		else if (node.kind === 'group') ids.push(node.id, ...node.children.map((child) => child.id));
	}
	for (const entry of document.unsorted ?? []) if (entry.kind === 'media') ids.push(entry.id);
	return ids;
}

export function boardNodeIds(document: BoardContent): string[] {
	const ids: string[] = [];
	for (const node of Object.values(document.items)) {
		ids.push(node.id);
		if (node.kind === 'group') ids.push(...node.children.map((child) => child.id));
	}
	for (const entry of document.unsorted ?? []) ids.push(entry.id);
	return ids;
}

export function boardNodeCount(document: BoardContent): number {
	let count = boardMediaIds(document).length;
	for (const node of Object.values(document.items)) if (node.kind !== 'media' && node.kind !== 'group') count++;
	for (const entry of document.unsorted ?? []) if (entry.kind !== 'media') count++;
	return count;
}

// ---- geometry and ordering ----

export function sortByRows(ids: readonly string[], document: BoardContent, rowHeight: number): string[] {
	const keyed = ids.map((id, order) => ({ id, order, node: itemOf(document, id) }));
	keyed.sort((a, b) => {
		if (!a.node || !b.node) return a.node ? -1 : b.node ? 1 : a.order - b.order;
		const rowA = Math.round(a.node.y / rowHeight);
		const rowB = Math.round(b.node.y / rowHeight);
		return rowA - rowB || a.node.x - b.node.x || a.order - b.order;
	});
	return keyed.map((entry) => entry.id);
}

export function topLevelIdsByRows(document: BoardContent): string[] {
	return sortByRows(Object.keys(document.items), document, gridCellHeight);
}

/** Grid points (6 columns, row after row, endless) whose cell no placed item rounds into. */
export function* freeGridPositions(document: BoardContent): Generator<{ x: number; y: number }> {
	const occupied = new Set<string>();
	for (const node of Object.values(document.items))
		occupied.add(`${Math.round(node.x / gridCellWidth) + 0},${Math.round(node.y / gridCellHeight) + 0}`);
	for (let row = 0; ; row++)
		for (let column = 0; column < gridColumns; column++)
			if (!occupied.has(`${column},${row}`)) yield { x: column * gridCellWidth, y: row * gridCellHeight };
}

export function firstFreePosition(document: BoardContent): { x: number; y: number } {
	return freeGridPositions(document).next().value as { x: number; y: number };
}

export function snapPosition(x: number, y: number): { x: number; y: number } {
	return { x: Math.round(x / snapStep) * snapStep + 0, y: Math.round(y / snapStep) * snapStep + 0 };
}

/** Whether two placed nodes say the same (kind, position, text, board, group children in order). */
export function samePlacedNode(a: PlacedNode, b: PlacedNode): boolean {
	if (a === b) return true;
	if (a.kind !== b.kind || a.id !== b.id || a.x !== b.x || a.y !== b.y) return false;
	if (a.kind === 'headline' || a.kind === 'note') return a.text === (b as typeof a).text;
	if (a.kind === 'board') return a.boardId === (b as typeof a).boardId;
	if (a.kind === 'group') {
		const other = (b as typeof a).children;
		return a.children.length === other.length && a.children.every((child, index) => child.id === other[index].id && child.dx === other[index].dx && child.dy === other[index].dy);
	}
	return true;
}

export function nodeSize(kind: BoardNodeKind): { width: number; height: number } {
	if (kind === 'board') return { width: 80, height: 80 };
	if (kind === 'headline') return { width: 150, height: 48 };
	return { width: 150, height: 100 };
}

export function subDocument(document: BoardContent, ids: readonly string[]): BoardContent {
	const items = emptyItems();
	for (const id of ids) {
		const node = itemOf(document, id);
		if (node) items[id] = node;
	}
	return { version: 1, items };
}

export function nodeWithChildren(document: BoardContent, id: string): string[] {
	const node = itemOf(document, id);
	return node?.kind === 'group' ? [id, ...node.children.map((child) => child.id)] : [id];
}

// ---- operations ----

function copyItems(document: BoardContent): Record<string, PlacedNode> {
	const items = emptyItems();
	for (const key of Object.keys(document.items)) items[key] = document.items[key];
	return items;
}

export function groupMedia(document: unknown, anchorId: string, otherIds: readonly string[]): BoardContent {
	const normal = normalizeBoardContent(document);
	const anchor = itemOf(normal, anchorId);
	if (!anchor || anchor.kind !== 'media') return normal;
	const members: string[] = [];
	for (const id of [anchorId, ...otherIds])
		if (isValidBoardId(id) && !members.includes(id) && itemOf(normal, id)?.kind === 'media') members.push(id);
	if (members.length < 2) return normal;
	const items = copyItems(normal);
	const children = members.slice(1).map((id) => {
		const node = items[id];
		delete items[id];
		return { id, dx: Math.round(node.x - anchor.x), dy: Math.round(node.y - anchor.y) };
	});
	items[anchorId] = { kind: 'group', id: anchorId, x: anchor.x, y: anchor.y, children };
	return normalizeBoardContent(withUnsorted(items, normal.unsorted));
}

export function ungroupMedia(document: unknown, groupId: string): BoardContent {
	const normal = normalizeBoardContent(document);
	const group = itemOf(normal, groupId);
	if (!group || group.kind !== 'group') return normal;
	const items = copyItems(normal);
	items[groupId] = { kind: 'media', id: groupId, x: group.x, y: group.y };
	for (const child of group.children)
		items[child.id] = { kind: 'media', id: child.id, x: Math.round(group.x + child.dx), y: Math.round(group.y + child.dy) };
	return normalizeBoardContent(withUnsorted(items, normal.unsorted));
}

function removeFromNormal(normal: BoardContent, id: string): BoardContent {
	if (hasItem(normal, id)) {
		const items = copyItems(normal);
		delete items[id];
		return withUnsorted(items, normal.unsorted);
	}
	const unsortedIndex = (normal.unsorted ?? []).findIndex((entry) => entry.id === id);
	if (unsortedIndex >= 0) {
		const unsorted = [...(normal.unsorted ?? [])];
		unsorted.splice(unsortedIndex, 1);
		return withUnsorted(normal.items, unsorted);
	}
	for (const key of Object.keys(normal.items)) {
		const node = normal.items[key];
		if (node.kind !== 'group' || !node.children.some((child) => child.id === id)) continue;
		const items = copyItems(normal);
		const children = node.children.filter((child) => child.id !== id);
		items[key] = children.length > 0 ? { ...node, children } : { kind: 'media', id: node.id, x: node.x, y: node.y };
		return withUnsorted(items, normal.unsorted);
	}
	return normal;
}

export function removeBoardNode(document: unknown, id: string): BoardContent {
	return removeFromNormal(normalizeBoardContent(document), id);
}

export function removeBoardNodes(document: unknown, ids: readonly string[]): BoardContent {
	let normal = normalizeBoardContent(document);
	for (const id of ids) normal = removeFromNormal(normal, id);
	return normal;
}

/**
 * Removes exactly the media with these ids, wherever they are: a placed media, an
 * Unsorted entry, a group child, or the anchor of a group, whose first remaining
 * child then anchors the rest at its own place (the others keep where they are).
 * Headlines, notes and board nodes are left alone.
 */
export function removeMediaOnly(document: unknown, ids: readonly string[]): BoardContent {
	const normal = normalizeBoardContent(document);
	const gone = new Set(ids);
	const items = copyItems(normal);
	for (const key of Object.keys(normal.items)) {
		const node = normal.items[key];
		if (node.kind === 'media' && gone.has(key)) delete items[key];
		if (node.kind !== 'group') continue;
		const children = node.children.filter((child) => !gone.has(child.id));
		if (!gone.has(key)) {
			if (children.length < node.children.length) items[key] = children.length > 0 ? { ...node, children } : { kind: 'media', id: key, x: node.x, y: node.y };
			continue;
		}
		delete items[key];
		const [anchor, ...rest] = children;
		if (!anchor) continue;
		const x = Math.round(node.x + anchor.dx);
		const y = Math.round(node.y + anchor.dy);
		items[anchor.id] =
			rest.length > 0
				? { kind: 'group', id: anchor.id, x, y, children: rest.map((child) => ({ id: child.id, dx: child.dx - anchor.dx, dy: child.dy - anchor.dy })) }
				: { kind: 'media', id: anchor.id, x, y };
	}
	const unsorted = (normal.unsorted ?? []).filter((entry) => !(entry.kind === 'media' && gone.has(entry.id)));
	return normalizeBoardContent(withUnsorted(items, unsorted));
}

function nodeIdSet(document: BoardContent): Set<string> {
	return new Set(boardNodeIds(document));
}

export function addPlacedNodes(document: unknown, nodes: readonly BoardNodeInput[]): BoardContent {
	const normal = normalizeBoardContent(document);
	const present = nodeIdSet(normal);
	const items = copyItems(normal);
	for (const input of nodes) {
		if (!isValidBoardId(input.id) || present.has(input.id)) continue;
		const kind = input.kind ?? 'media';
		if (kind === 'board' && !isValidBoardId(input.boardId)) throw new Error(boardNodesRequireBoardId);
		const position =
			finite(input.x) && finite(input.y)
				? { x: Math.round(input.x), y: Math.round(input.y) }
				: firstFreePosition({ version: 1, items });
		items[input.id] = placedNodeOf(input.id, { ...input, kind, text: input.text ?? '', ...position }) as PlacedNode;
		present.add(input.id);
	}
	return normalizeBoardContent(withUnsorted(items, normal.unsorted));
}

export function addUnsortedNodes(document: unknown, nodes: readonly BoardNodeInput[]): BoardContent {
	const normal = normalizeBoardContent(document);
	const present = nodeIdSet(normal);
	const unsorted = [...(normal.unsorted ?? [])];
	for (const input of nodes) {
		if (!isValidBoardId(input.id) || present.has(input.id)) continue;
		const kind = input.kind ?? 'media';
		if (kind === 'board' && !isValidBoardId(input.boardId)) throw new Error(boardNodesRequireBoardId);
		const entry = unsortedNodeOf({ ...input, kind, text: input.text ?? '' });
		if (!entry) continue;
		unsorted.push(entry);
		present.add(input.id);
	}
	return withUnsorted(normal.items, unsorted);
}

function childOffset(n: number): { dx: number; dy: number } {
	return { dx: (n % gridColumns) * gridCellWidth, dy: Math.floor(n / gridColumns) * gridCellHeight };
}

export function addMediaGroups(document: unknown, groups: readonly (readonly string[])[]): BoardContent {
	const normal = normalizeBoardContent(document);
	const present = nodeIdSet(normal);
	const items = copyItems(normal);
	for (const group of groups) {
		const fresh: string[] = [];
		for (const id of group) if (isValidBoardId(id) && !present.has(id) && !fresh.includes(id)) fresh.push(id);
		if (fresh.length === 0) continue;
		let targetId: string | null = null;
		for (const id of group) {
			if (!isValidBoardId(id)) continue;
			const node = Object.prototype.hasOwnProperty.call(items, id) ? items[id] : undefined;
			if (node && (node.kind === 'media' || node.kind === 'group')) {
				targetId = id;
				break;
			}
			const holder = Object.values(items).find((item) => item.kind === 'group' && item.children.some((child) => child.id === id));
			if (holder) {
				targetId = holder.id;
				break;
			}
		}
		let existing: GroupChild[] = [];
		let newChildren = fresh;
		let anchor: { id: string; x: number; y: number };
		if (targetId) {
			const target = items[targetId];
			existing = target.kind === 'group' ? target.children : [];
			anchor = { id: target.id, x: target.x, y: target.y };
		} else {
			anchor = { id: fresh[0], ...firstFreePosition({ version: 1, items }) };
			newChildren = fresh.slice(1);
		}
		const children = [...existing, ...newChildren.map((id, index) => ({ id, ...childOffset(existing.length + index + 1) }))];
		items[anchor.id] =
			children.length > 0
				? { kind: 'group', id: anchor.id, x: anchor.x, y: anchor.y, children }
				: { kind: 'media', id: anchor.id, x: anchor.x, y: anchor.y };
		for (const id of fresh) present.add(id);
	}
	return normalizeBoardContent(withUnsorted(items, normal.unsorted));
}

/** Sets positions of placed items; returns the given document itself when nothing moves. */
export function moveNodes(document: BoardContent, positions: readonly NodePosition[]): BoardContent {
	// A move laid again over a document that already has it (a pending change over the
	// stored board) changes nothing: that is seen without normalising the whole document.
	if (positions.every((position) => alreadyAt(document, position))) return document;
	const normal = normalizeBoardContent(document);
	let items: Record<string, PlacedNode> | null = null;
	for (const position of positions) {
		const node = itemOf(normal, position.id);
		if (!node || !finite(position.x) || !finite(position.y)) continue;
		const x = Math.round(position.x);
		const y = Math.round(position.y);
		const current = items ? items[position.id] : node;
		if (current.x === x && current.y === y) continue;
		items ??= copyItems(normal);
		items[position.id] = { ...current, x, y };
	}
	// Placed copies of normal entries at whole coordinates: the result is in normal form.
	return items ? knownNormal(withUnsorted(items, normal.unsorted)) : document;
}

/** Whether the raw entry already stands at the rounded position (so its normal form does too). */
function alreadyAt(document: BoardContent, position: NodePosition): boolean {
	const items = isObject(document) ? ownValue(document, 'items') : undefined;
	const node = isObject(items) ? ownValue(items, position.id) : undefined;
	return isObject(node) && finite(position.x) && finite(position.y) && ownValue(node, 'x') === Math.round(position.x) && ownValue(node, 'y') === Math.round(position.y);
}

export function placeUnsortedNode(document: unknown, id: string, x: number, y: number): BoardContent {
	const normal = normalizeBoardContent(document);
	const entry = (normal.unsorted ?? []).find((candidate) => candidate.id === id);
	if (!entry || !finite(x) || !finite(y)) return normal;
	const items = copyItems(normal);
	items[id] = placedNodeOf(id, { ...entry, x, y }) as PlacedNode;
	return withUnsorted(
		items,
		(normal.unsorted ?? []).filter((candidate) => candidate !== entry)
	);
}

function unsortedShape(node: PlacedNode): UnsortedNode {
	if (node.kind === 'headline' || node.kind === 'note') return { kind: node.kind, id: node.id, text: node.text };
	if (node.kind === 'board') return { kind: 'board', id: node.id, boardId: node.boardId };
	return { kind: 'media', id: node.id };
}

function clampIndex(index: unknown, length: number): number {
	if (!finite(index)) return length;
	return Math.min(Math.max(Math.trunc(index), 0), length);
}

export function moveNodesToUnsorted(document: unknown, ids: readonly string[], index?: number): BoardContent {
	const normal = normalizeBoardContent(document);
	const items = copyItems(normal);
	const collected: UnsortedNode[] = [];
	for (const id of new Set(ids)) {
		if (!isValidBoardId(id) || !Object.prototype.hasOwnProperty.call(items, id)) continue;
		const node = items[id];
		delete items[id];
		collected.push(unsortedShape(node));
		if (node.kind === 'group') for (const child of node.children) collected.push({ kind: 'media', id: child.id });
	}
	if (collected.length === 0) return normal;
	const unsorted = [...(normal.unsorted ?? [])];
	unsorted.splice(clampIndex(index, unsorted.length), 0, ...collected);
	return withUnsorted(items, unsorted);
}

export function reorderUnsortedNode(document: unknown, id: string, index: number): BoardContent {
	const normal = normalizeBoardContent(document);
	const unsorted = [...(normal.unsorted ?? [])];
	const from = unsorted.findIndex((entry) => entry.id === id);
	if (from < 0) return normal;
	const [entry] = unsorted.splice(from, 1);
	unsorted.splice(clampIndex(index, unsorted.length), 0, entry);
	return withUnsorted(normal.items, unsorted);
}

export function setNodeText(document: unknown, id: string, text: string): BoardContent {
	const normal = normalizeBoardContent(document);
	const node = itemOf(normal, id);
	if (node && (node.kind === 'headline' || node.kind === 'note')) {
		const items = copyItems(normal);
		items[id] = placedNodeOf(id, { ...node, text }) as PlacedNode;
		return withUnsorted(items, normal.unsorted);
	}
	const unsorted = normal.unsorted ?? [];
	const index = unsorted.findIndex((entry) => entry.id === id);
	const entry = unsorted[index];
	if (!entry || (entry.kind !== 'headline' && entry.kind !== 'note')) return normal;
	const next = [...unsorted];
	next[index] = unsortedNodeOf({ ...entry, text }) as UnsortedNode;
	return withUnsorted(normal.items, next);
}

// ---- the Unsorted drop anchor ----

/** A drop position in the Unsorted list that survives other edits: the entry it sits before, and its index. */
export interface UnsortedAnchor {
	beforeId: string | null;
	index: number;
}

function withoutEntry(list: readonly UnsortedNode[], excludedId: string | null | undefined): UnsortedNode[] {
	return list.filter((entry) => entry.id !== excludedId);
}

export function unsortedDropAnchor(
	list: readonly UnsortedNode[],
	index: number,
	excludedId?: string | null
): UnsortedAnchor {
	const rest = withoutEntry(list, excludedId);
	const at = clampIndex(index, rest.length);
	return { beforeId: rest[at]?.id ?? null, index: at };
}

export function resolveUnsortedAnchor(
	list: readonly UnsortedNode[],
	anchor: UnsortedAnchor,
	excludedId?: string | null
): number {
	const rest = withoutEntry(list, excludedId);
	if (anchor.beforeId === null) return rest.length;
	const found = rest.findIndex((entry) => entry.id === anchor.beforeId);
	return found >= 0 ? found : clampIndex(anchor.index, rest.length);
}

// ---- rebasing a canvas change ----

export interface RebaseResult {
	content: BoardContent;
	/** True when the change was dropped because a node it changed is gone from the current document. */
	dropped: boolean;
}

/**
 * Lays the change from `before` to `after` over `current`, all or nothing:
 * when a node the change touched has meanwhile left the board, the current
 * document comes back unchanged and `dropped` says so, so the caller can
 * report the change as not saved. Nodes are compared in normal form (fixed
 * key order), so a mere reordering of keys is no change. Only placed items are
 * rebased; the current `unsorted` is carried over as it stands.
 */
export function rebaseBoardChangeOnto(before: unknown, after: unknown, current: unknown): RebaseResult {
	const from = normalizeBoardContent(before);
	const to = normalizeBoardContent(after);
	const now = normalizeBoardContent(current);
	const changed: string[] = [];
	for (const id of new Set([...Object.keys(from.items), ...Object.keys(to.items)])) {
		const a = itemOf(from, id);
		const b = itemOf(to, id);
		if (JSON.stringify(a ?? null) !== JSON.stringify(b ?? null)) changed.push(id);
	}
	const beforeIds = nodeIdSet(from);
	const currentIds = nodeIdSet(now);
	if (changed.some((id) => beforeIds.has(id) && !currentIds.has(id))) return { content: now, dropped: true };
	const unsortedIds = new Set((now.unsorted ?? []).map((entry) => entry.id));
	const items: Record<string, unknown> = copyItems(now);
	for (const id of changed) {
		const a = itemOf(from, id) as Record<string, unknown> | undefined;
		const b = itemOf(to, id) as Record<string, unknown> | undefined;
		if (!b) {
			delete items[id];
		} else if (!a) {
			if (!unsortedIds.has(id)) items[id] = b;
		} else if (Object.prototype.hasOwnProperty.call(items, id)) {
			const merged: Record<string, unknown> = { ...(items[id] as Record<string, unknown>) };
			for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) {
				if (JSON.stringify(a[key]) === JSON.stringify(b[key])) continue;
				if (Object.prototype.hasOwnProperty.call(b, key)) merged[key] = b[key];
				else delete merged[key];
			}
			items[id] = merged;
		}
	}
	const rebased = normalizeBoardContent({ version: 1, items });
	const removedByChange = new Set([...beforeIds].filter((id) => !nodeIdSet(to).has(id)));
	return { content: keepLostNodes(now, withUnsorted(rebased.items, now.unsorted), removedByChange), dropped: false };
}

/**
 * Puts back the nodes of `current` that a rebase lost without the change removing
 * them: a child another client added to a group this change ungrouped, for one.
 * A lost child goes back into its group when that is still a group, else into
 * Unsorted; a lost placed item goes back where it stood. No other client's edit vanishes.
 */
function keepLostNodes(current: BoardContent, result: BoardContent, removedByChange: ReadonlySet<string>): BoardContent {
	const kept = nodeIdSet(result);
	const lost = boardNodeIds(current).filter((id) => !kept.has(id) && !removedByChange.has(id));
	if (lost.length === 0) return result;
	const items = copyItems(result);
	const unsorted = [...(result.unsorted ?? [])];
	for (const id of lost) {
		const placed = itemOf(current, id);
		if (placed) {
			items[id] = placed;
			continue;
		}
		const holder = Object.values(current.items).find((node) => node.kind === 'group' && node.children.some((child) => child.id === id));
		if (holder?.kind !== 'group') continue;
		const target = items[holder.id];
		const child = holder.children.find((entry) => entry.id === id) as GroupChild;
		if (target?.kind === 'group') items[holder.id] = { ...target, children: [...target.children, child] };
		else unsorted.push({ kind: 'media', id });
	}
	return normalizeBoardContent(withUnsorted(items, unsorted));
}

/** A rebase of one change; after each call `dropped` tells whether that call dropped the change. */
export interface BoardRebase {
	(current: unknown): BoardContent;
	readonly dropped: boolean;
}

export function rebaseBoardChange(before: unknown, after: unknown): BoardRebase {
	let dropped = false;
	const rebase = ((current: unknown) => {
		const result = rebaseBoardChangeOnto(before, after, current);
		dropped = result.dropped;
		return result.content;
	}) as BoardRebase;
	Object.defineProperty(rebase, 'dropped', { get: () => dropped });
	return rebase;
}

// ---- board reachability ----

export function referencedBoardIds(document: BoardContent, itemIds?: readonly string[]): string[] {
	const ids: string[] = [];
	const nodes = itemIds ? itemIds.map((id) => itemOf(document, id)) : Object.values(document.items);
	for (const node of nodes) if (node?.kind === 'board' && !ids.includes(node.boardId)) ids.push(node.boardId);
	for (const entry of document.unsorted ?? []) if (entry.kind === 'board' && !ids.includes(entry.boardId)) ids.push(entry.boardId);
	return ids;
}

export type BoardContentLoader = (boardId: string) => Promise<BoardContent | null> | BoardContent | null;

/**
 * Boards reachable from `boardId` through board nodes, breadth first, without
 * the start. The walk stops before the set would exceed `limit`, so callers
 * read a set of `limit` entries as "too many". Content that cannot be loaded
 * ends that path.
 */
export async function reachableBoards(boardId: string, load: BoardContentLoader, limit = 200): Promise<Set<string>> {
	const reached = new Set<string>();
	const visited = new Set<string>([boardId]);
	const queue = [boardId];
	while (queue.length > 0) {
		const id = queue.shift() as string;
		const content = await load(id);
		if (!content) continue;
		for (const next of referencedBoardIds(content)) {
			if (visited.has(next)) continue;
			if (reached.size >= limit) return reached;
			visited.add(next);
			reached.add(next);
			queue.push(next);
		}
	}
	return reached;
}

export function removedBoardReferences(before: BoardContent, after: BoardContent, ownBoardId: string): string[] {
	const kept = new Set(referencedBoardIds(after));
	return referencedBoardIds(before).filter((id) => !kept.has(id) && id !== ownBoardId);
}

// ---- the stack property seam ----

/**
 * Removing a media from a stack's layout: its placed node (a group with its
 * children), its unsorted entry, or its place as a group child. A layout kept
 * as text stays text.
 */
export const boardCanvasLayoutDocument = {
	removeMedia(layout: unknown, mediaId: string) {
		const document = typeof layout === 'string' ? parseBoardContentText(layout) : isBoardShape(layout) ? normalizeBoardContent(layout) : null;
		if (!document || !boardMediaIds(document).includes(mediaId)) return null;
		const removedIds = nodeWithChildren(document, mediaId);
		const next = removeFromNormal(document, mediaId);
		return { layout: typeof layout === 'string' ? JSON.stringify(next) : next, removedIds };
	}
};
