// A `FormItem` hands its control an id, so the item's label names the control without
// every caller inventing ids.

import { getContext, setContext } from 'svelte';

const key = Symbol('vl-form-item');

export interface FormItemContext {
	readonly controlId: string;
}

let counter = 0;

export function provideFormItem(): FormItemContext {
	const context = { controlId: `vl-form-control-${counter++}` };
	setContext(key, context);
	return context;
}

/** The id the enclosing form item gave its control; call during component set-up. */
export function formItemControlId(): string | undefined {
	return getContext<FormItemContext | undefined>(key)?.controlId;
}

/** The events a text field hands on to its element as they are. */
export interface FormFieldEvents {
	onchange?: (event: Event) => void;
	oninput?: (event: Event) => void;
	onkeydown?: (event: KeyboardEvent) => void;
	onkeyup?: (event: KeyboardEvent) => void;
	onfocus?: (event: FocusEvent) => void;
	onblur?: (event: FocusEvent) => void;
}
