import { describe, expect, it } from 'vitest';
import { attachesOwnUpload } from './upload-drafts.svelte';

const drafts = [{ uploadDraft: { id: 'u1', objectType: 'slot', objectId: 'slot-a', slotId: 'slot-a', stackId: 'st1' } }];

describe('attachesOwnUpload', () => {
	it.each([
		['the attachment of an upload into its slot', { name: 'media.attach-media', objectId: 'st1', payload: { mediaId: 'm', stackId: 'st1', slotId: 'slot-a' } }, true],
		['an attachment listed by items', { name: 'media.attach-media', objectId: 'st1', payload: { items: [{ mediaId: 'm', slotId: 'slot-a' }] } }, true],
		['an attachment to another slot', { name: 'media.attach-media', objectId: 'st1', payload: { mediaId: 'm', slotId: 'slot-b' } }, false],
		['the same slot id in another stack', { name: 'media.attach-media', objectId: 'st2', payload: { mediaId: 'm', slotId: 'slot-a' } }, false],
		['an attachment without a slot', { name: 'media.attach-media', objectId: 'st1', payload: { mediaId: 'm' } }, false],
		['another action on that slot', { name: 'slot.empty', objectId: 'st1', payload: { slotId: 'slot-a' } }, false]
	])('%s: %s', (_name, action, expected) => {
		expect(attachesOwnUpload(action, drafts)).toBe(expected);
	});
});
