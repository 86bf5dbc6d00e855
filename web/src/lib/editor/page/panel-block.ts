/**
 * Which block a settings panel edits: panels are opened with the block's id in their
 * payload (`blockId`, or `id`), or with the block itself.
 */
export function panelBlockId(payload: unknown, block?: unknown, blockId?: unknown): string {
	if (typeof blockId === 'string' && blockId) return blockId;
	for (const source of [payload, block]) {
		if (source && typeof source === 'object') {
			const record = source as Record<string, unknown>;
			if (typeof record.blockId === 'string' && record.blockId) return record.blockId;
			if (typeof record.id === 'string' && record.id) return record.id;
		}
	}
	return '';
}
