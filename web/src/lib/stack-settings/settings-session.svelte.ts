/**
 * One opening of the settings dialog: the values copied from the stack when it opened
 * (`stored`, moving on as Save's steps succeed), the edited values (`form`), the busy
 * flags and the Save chain itself. The tabs read and bind to `form`; nothing is sent
 * before Save except the immediate operations, which run in their own components.
 */
import { runSaveChain, type SaveChainDeps } from './save-chain';
import { formOf, type SaveContext, type SettingsForm, type SettingsStack } from './stack-settings';

export class SettingsSession {
	readonly stackId: string;
	readonly context: SaveContext;
	stored: SettingsForm;
	form = $state<SettingsForm>() as SettingsForm;
	#saving = $state(false);
	/** A request of the SEO, unpublish, discard or move kind is running. */
	busy = $state(false);
	/** The slug the dialog opened with, for the warning about breaking old links. */
	readonly openedSlug: string;

	constructor(stack: SettingsStack, context: Omit<SaveContext, 'cover'>) {
		this.stackId = stack.id;
		const cover = stack.contentDraft?.cover;
		this.context = { ...context, cover: cover && typeof cover === 'object' ? { ...(cover as Record<string, unknown>) } : null };
		this.stored = formOf(stack);
		this.form = formOf(stack);
		this.openedSlug = this.stored.slug;
	}

	get saving(): boolean {
		return this.#saving;
	}

	/** Runs Save; resolves true when every step went through. */
	async save(deps: SaveChainDeps): Promise<boolean> {
		if (this.#saving) return false;
		this.#saving = true;
		this.busy = true;
		try {
			return await runSaveChain(this.stored, this.form, this.context, deps);
		} finally {
			this.#saving = false;
			this.busy = false;
		}
	}
}
