/**
 * One opening of the settings dialog: the values copied from the stack when it opened
 * (`stored`, moving on as Save's steps succeed), the edited values (`form`), the busy
 * flags and the Save chain itself. The tabs read and bind to `form`; nothing is sent
 * before Save except the immediate operations, which run in their own components.
 */
import { lateKeysTo } from '$lib/ui/late-keys';
import { runSaveChain, type SaveChainDeps } from './save-chain';
import { formOf, planHasChanges, planSave, type SaveContext, type SettingsForm, type SettingsStack } from './stack-settings';

/** The form's values typed as text. */
export type SettingsTextField = 'title' | 'subheadline' | 'intro' | 'seoTitle' | 'seoDescription' | 'slug';

export class SettingsSession {
	readonly stackId: string;
	readonly context: SaveContext;
	stored: SettingsForm;
	form = $state<SettingsForm>() as SettingsForm;
	#saving = $state(false);
	#running: Promise<boolean> | null = null;
	/** What the last Save ran with, and whether it went through (the dialog closed). */
	#lastSave: { deps: SaveChainDeps; done: boolean } | null = null;
	/** A request of the SEO, unpublish, discard or move kind is running. */
	busy = $state(false);
	/** The slug the dialog opened with, for the warning about breaking old links. */
	readonly openedSlug: string;
	/** The form as it opened, so what the user did not touch never counts as a change. */
	readonly #opened: string;

	constructor(stack: SettingsStack, context: Omit<SaveContext, 'cover'>) {
		this.stackId = stack.id;
		const cover = stack.contentDraft?.cover;
		this.context = { ...context, cover: cover && typeof cover === 'object' ? { ...(cover as Record<string, unknown>) } : null };
		this.stored = formOf(stack);
		this.form = formOf(stack);
		this.openedSlug = this.stored.slug;
		this.#opened = JSON.stringify(this.form);
	}

	get saving(): boolean {
		return this.#saving;
	}

	/** Whether the user changed the form and Save has not sent it all (or not finished sending). */
	get hasChanges(): boolean {
		return JSON.stringify(this.form) !== this.#opened && planHasChanges(planSave(this.stored, this.form, this.context));
	}

	/** Resolves once a Save that is running has ended (at once when none runs). */
	async saveEnded(): Promise<void> {
		await this.#running;
	}

	/** Runs Save; resolves true when every step went through. */
	async save(deps: SaveChainDeps): Promise<boolean> {
		if (this.#saving) return false;
		this.#saving = true;
		this.busy = true;
		this.#running = runSaveChain(this.stored, this.form, this.context, deps);
		const last = { deps, done: false };
		this.#lastSave = last;
		try {
			last.done = await this.#running;
			return last.done;
		} finally {
			this.#running = null;
			this.#saving = false;
			this.busy = false;
		}
	}

	/**
	 * Where the keys typed into the text field of `field` go when they come after a press
	 * that took the focus away (see late-keys.ts): into the form, as typed there. Keys typed
	 * before a press on Save come after it: once that Save went through (the dialog is gone)
	 * one more Save sends them; after a Save that stopped, the dialog shows them for the next.
	 */
	lateKeysTo(field: SettingsTextField) {
		return lateKeysTo(() => (text) => void this.takeLateText(field, text));
	}

	/** Takes `text` for `field` as its late keys bring it (see `lateKeysTo`); resolves once it is saved as far as it will be. */
	async takeLateText(field: SettingsTextField, text: string): Promise<void> {
		this.form[field] = text;
		while (this.#running) await this.#running;
		if (this.#lastSave?.done && this.hasChanges) await this.save(this.#lastSave.deps);
	}
}
