// A one-line text field that saves and closes as the focus leaves it (a board's name field),
// on the roads typed text takes besides a plain leave: a quit's or a reload's save in place
// (the focus leaves and comes back at once) only saves its text, the field staying open, so
// keys still on their way land in it and a user who stays types on in it; keys typed into it
// that come after a press elsewhere closed it are saved with its text; and staying after the
// question about leaving opens it again as leaving closed it, with those keys. Page thread only.

import { lateKeysTo } from './late-keys';
import { blurSavesInPlace, closedField, reopenWhenStaying, type ClosedField } from './typed-text';

/** What the field's owner does with it. */
export interface ClosingFieldOwner {
	/** Saves `text`, the field staying open or closed as it is. */
	save(text: string): void;
	/** Closes the field and saves its text. */
	close(): void;
	/** Opens a new field as `closed` (see `focusOpenedField`). */
	reopen(closed: ClosedField): void;
}

export interface ClosingField {
	/** The focus leaves the open field. */
	leave(field: HTMLInputElement): void;
	/** Takes the field's late keys; as a Svelte attachment on it: `{@attach closing.lateKeys}`. */
	lateKeys(field: HTMLInputElement): () => void;
}

export function closingField(owner: ClosingFieldOwner): ClosingField {
	/** The field as leaving last closed it, then with the late keys that came after. */
	let closed: ClosedField | null = null;
	return {
		leave(field) {
			if (blurSavesInPlace()) {
				owner.save(field.value);
				return;
			}
			const left = closedField(field);
			closed = left;
			reopenWhenStaying(field, () => owner.reopen(left));
			owner.close();
		},
		lateKeys: lateKeysTo(() => (text, { start, end }) => {
			if (closed) Object.assign(closed, { text, start, end, direction: 'none' });
			owner.save(text);
		})
	};
}
