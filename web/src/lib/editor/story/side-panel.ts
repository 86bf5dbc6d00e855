// What the story's side panel lists: the slots that show media (in story order, a list
// slot giving its items) and, per block, the cells that describe it; and how a new order
// of the listed blocks is put back into the draft. Pure.

export interface PanelSlot {
	id: string;
	type?: string | null;
	primaryMediaId?: string | null;
	text?: string | null;
	properties?: Record<string, unknown> | null;
	slots?: readonly PanelSlot[] | null;
}

export interface PanelBlock {
	id: string;
	type?: string | null;
	slots?: readonly PanelSlot[] | null;
}

/** The media and gallery slots that have a primary media, in story order. */
export function mediaSlotsOf(blocks: readonly PanelBlock[]): PanelSlot[] {
	const found: PanelSlot[] = [];
	const visit = (slot: PanelSlot) => {
		if (slot.type === 'list') (slot.slots ?? []).forEach(visit);
		else if ((slot.type === 'media' || slot.type === 'gallery') && slot.primaryMediaId) found.push(slot);
	};
	for (const block of blocks) (block.slots ?? []).forEach(visit);
	return found;
}

export type BlockCell =
	| { kind: 'thumbnail'; mediaId: string | null; url: string | null; play: boolean }
	| { kind: 'text'; text: string; headline: boolean };

const readerNames: Record<string, string> = { paywall: 'Paywall', gift: 'Gift', subscribe: 'Subscribe' };

const plain = (html: unknown) =>
	String(html ?? '')
		.replace(/<[^>]*>/g, ' ')
		.replace(/\s+/g, ' ')
		.trim();

/** The label of a reader block, or the cells of its non-empty slots. */
export function blockEntry(block: PanelBlock, isVideo: (mediaId: string) => boolean): { label: string | null; cells: BlockCell[] } {
	const label = readerNames[String(block.type ?? '')];
	if (label) return { label, cells: [] };
	const cells: BlockCell[] = [];
	for (const slot of block.slots ?? []) {
		const type = String(slot.type ?? 'empty');
		if ((type === 'media' || type === 'gallery') && slot.primaryMediaId) {
			cells.push({ kind: 'thumbnail', mediaId: slot.primaryMediaId, url: null, play: isVideo(slot.primaryMediaId) });
		} else if (type === 'embed') {
			const thumbnail = slot.properties?.thumbnail;
			cells.push({ kind: 'thumbnail', mediaId: null, url: typeof thumbnail === 'string' ? thumbnail : null, play: true });
		} else if (type === 'article') {
			const caption = plain(slot.properties?.caption ?? slot.text);
			if (caption) cells.push({ kind: 'text', text: caption, headline: false });
		} else if (type === 'text' || type === 'headline') {
			const text = plain(slot.text);
			if (text) cells.push({ kind: 'text', text, headline: type === 'headline' });
		}
	}
	return { label: null, cells };
}

/**
 * Puts the listed blocks back into the positions the listed ones held, in their new
 * order; unlisted blocks (the hero) keep their place.
 */
export function applyListedOrder<T extends { id: string }>(blocks: readonly T[], listedOrder: readonly string[]): T[] {
	const listed = new Set(listedOrder);
	const byId = new Map(blocks.map((block) => [block.id, block]));
	const queue = listedOrder.map((id) => byId.get(id)).filter((block): block is T => block !== undefined);
	return blocks.map((block) => (listed.has(block.id) ? (queue.shift() ?? block) : block));
}
