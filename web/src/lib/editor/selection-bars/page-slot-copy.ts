/**
 * Copying and pasting a whole page slot, apart from the component so the steps can be
 * followed and tested with fakes: the guards, the clipboard text, the media the pasted
 * slot needs in the media store, the push and the toasts. Page thread only.
 */
import type { PlannedAction } from './slot-rules';
import { isSlotEmpty, type SlotLike } from './slot-rules';
import { checkedPastedSlot, parsePageSlot, pastedMediaIds, serializePageSlot, shouldIgnoreClipboardEvent, type PageSlot } from './page-slot-clipboard';

export interface PageSlotCopyDeps {
	slot: () => SlotLike | null;
	stackId: () => string;
	uploadsRunning: () => boolean;
	writeClipboard: (text: string) => Promise<void>;
	hasMedia: (id: string) => boolean;
	readMedia: (ids: string[]) => Promise<void>;
	push: (action: PlannedAction) => Promise<unknown>;
	success: (message: string) => void;
	error: (message: string) => void;
	ignore?: (event: ClipboardEvent) => boolean;
}

export const copiedText = 'Slot copied. Select an empty slot and paste.';
export const copyFailedText = 'Could not copy the slot. Try Cmd/Ctrl+C.';
export const pasteTargetFilledText = 'Select an empty slot to paste into.';
export const pastedText = 'Slot pasted';
export const pasteFailedText = 'Could not paste the slot.';

/** The copy and paste steps of one page slot bar; `pasting` guards against a second paste. */
export class PageSlotCopy {
	#deps: PageSlotCopyDeps;
	#pasting = false;

	constructor(deps: PageSlotCopyDeps) {
		this.#deps = deps;
	}

	#ignored(event: ClipboardEvent): boolean {
		return (this.#deps.ignore ?? ((each) => shouldIgnoreClipboardEvent(each)))(event);
	}

	#copyable(): SlotLike | null {
		const slot = this.#deps.slot();
		if (!slot || isSlotEmpty(slot) || this.#deps.uploadsRunning()) return null;
		return slot;
	}

	/** The copy button: writes through the clipboard interface. */
	async copyWithButton(): Promise<boolean> {
		const slot = this.#copyable();
		if (!slot) return false;
		try {
			await this.#deps.writeClipboard(serializePageSlot(slot as unknown as PageSlot));
		} catch {
			this.#deps.error(copyFailedText);
			return false;
		}
		this.#deps.success(copiedText);
		return true;
	}

	/** The window's copy event: puts the text into the event's clipboard data. */
	copyEvent(event: ClipboardEvent): boolean {
		const slot = this.#copyable();
		if (!slot || this.#ignored(event) || !event.clipboardData) return false;
		event.preventDefault();
		event.clipboardData.setData('text/plain', serializePageSlot(slot as unknown as PageSlot));
		this.#deps.success(copiedText);
		return true;
	}

	/** The window's paste event; resolves when the paste is done (or was not ours). */
	async pasteEvent(event: ClipboardEvent): Promise<void> {
		const target = this.#deps.slot();
		if (!target || this.#deps.uploadsRunning() || this.#pasting || this.#ignored(event)) return;
		const parsed = parsePageSlot(event.clipboardData?.getData('text/plain') ?? '');
		// Not a page slot: other paste handlers (the media clipboard) may take it.
		if (!parsed) return;
		event.preventDefault();
		if (!isSlotEmpty(target)) {
			this.#deps.error(pasteTargetFilledText);
			return;
		}
		this.#pasting = true;
		try {
			const slot = checkedPastedSlot(parsed);
			if (!slot) {
				this.#deps.error(pasteFailedText);
				return;
			}
			const missing = pastedMediaIds(slot).filter((id) => !this.#deps.hasMedia(id));
			if (missing.length > 0) await this.#deps.readMedia(missing);
			const done = await this.#deps.push({ name: 'slot.paste-page', payload: { stackId: this.#deps.stackId(), slotId: target.id, slot } });
			// A refused push was already reported by the action engine.
			if (done) this.#deps.success(pastedText);
		} catch (error) {
			const message = (error as { message?: unknown } | null)?.message;
			this.#deps.error(typeof message === 'string' && message ? message : pasteFailedText);
		} finally {
			this.#pasting = false;
		}
	}
}
