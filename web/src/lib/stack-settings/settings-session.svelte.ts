/**
 * One opening of the settings dialog: the values copied from the stack when it opened
 * (`stored`, moving on as Save's steps succeed), the edited values (`form`), the busy
 * flags and the Save chain itself. The tabs read and bind to `form`; nothing is sent
 * before Save except the immediate operations, which run in their own components.
 */
import { runSaveChain, type SaveChainDeps } from './save-chain';
import { formOf, planHasChanges, planSave, type SaveContext, type SettingsForm, type SettingsStack } from './stack-settings';

export class SettingsSession {
	readonly stackId: string;
	readonly context: SaveContext;
	stored: SettingsForm;
	form = $state<SettingsForm>() as SettingsForm;
	#saving = $state(false);
	#running: Promise<boolean> | null = null;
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
		try {
			return await this.#running;
		} finally {
			this.#running = null;
			this.#saving = false;
			this.busy = false;
		}
	}
}
