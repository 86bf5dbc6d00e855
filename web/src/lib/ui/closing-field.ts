// A one-line text field that saves and closes as the focus leaves it (a board's name field),
// on the roads typed text takes besides a plain leave: a quit's or a reload's save in place
// (the focus leaves and comes back at once) only saves its text, the field staying open, so
// keys still on their way land in it and a user who stays types on in it; and staying after
// the question about leaving opens it again as leaving closed it. Page thread only.

import { blurSavesInPlace, reopenFieldWhenStaying, type ClosedField } from './typed-text';

/** What the field's owner does with it. */
export interface ClosingFieldOwner {
	/** Saves `text`, the field staying open. */
	save(text: string): void;
	/** Closes the field and saves its text. */
	close(): void;
	/** Opens a new field as `closed` (see `focusOpenedField`). */
	reopen(closed: ClosedField): void;
}

export interface ClosingField {
	/** The focus leaves the open field. */
	leave(field: HTMLInputElement): void;
}

export function closingField(owner: ClosingFieldOwner): ClosingField {
	return {
		leave(field) {
			if (blurSavesInPlace()) {
				owner.save(field.value);
				return;
			}
			reopenFieldWhenStaying(field, owner.reopen);
			owner.close();
		}
	};
}
