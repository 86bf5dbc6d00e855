/**
 * "Save" of the settings dialog: the steps in their fixed order (title, space texts,
 * SEO, slug, background and flags, cover design, contributions, cover background).
 * A step that fails has shown its toast and stops the rest; what earlier steps saved
 * stays saved, and `stored` has moved on with them, so the next Save sends only what
 * is still missing. Everything it touches comes in through `SaveChainDeps`.
 */
import { failureText } from '$lib/publish/publish-client';
import type { SeoReply, SlugReply } from './stack-settings-client';
import { planSave, seoProblem, type Flags, type PlannedAction, type SaveContext, type SettingsForm } from './stack-settings';

export interface SaveChainDeps {
	/** Pushes one content action for the stack (the engine applies it locally at once). */
	pushAction(action: PlannedAction): void;
	updateSeo(seo: { seoTitle?: string; seoDescription?: string }): Promise<SeoReply>;
	updateSlug(slug: string): Promise<SlugReply>;
	updateFlags(flags: Partial<Flags>): Promise<void>;
	/** Merges fields the service confirmed into the stored stack. */
	storeFields(fields: Record<string, unknown>): void;
	/** The slug changed from `oldSlug`: the window's path follows. */
	slugChanged(oldSlug: string, reply: SlugReply): void;
	toastSuccess(message: string): void;
	toastError(message: string): void;
}

/** Runs the chain; resolves true when every step went through (the dialog may close). */
export async function runSaveChain(stored: SettingsForm, form: SettingsForm, context: SaveContext, deps: SaveChainDeps): Promise<boolean> {
	const plan = planSave(stored, form, context);

	if (plan.title) {
		deps.pushAction(plan.title);
		stored.title = String(plan.title.payload.text);
	}

	for (const action of plan.spaceText) {
		deps.pushAction(action);
		stored[action.payload.property as 'subheadline' | 'intro'] = String(action.payload.text);
	}

	if (plan.seo) {
		const problem = seoProblem(plan.seo);
		if (problem) {
			deps.toastError(problem);
			return false;
		}
		try {
			const reply = await deps.updateSeo(plan.seo);
			stored.seoTitle = reply.seoTitle || plan.seo.seoTitle || stored.seoTitle;
			stored.seoDescription = reply.seoDescription || plan.seo.seoDescription || stored.seoDescription;
			form.seoTitle = stored.seoTitle;
			form.seoDescription = stored.seoDescription;
			deps.storeFields({ seoTitle: stored.seoTitle, seoDescription: stored.seoDescription });
			deps.toastSuccess('SEO updated');
		} catch (error) {
			deps.toastError(failureText(error, 'Failed to update SEO settings'));
			return false;
		}
	}

	if (plan.slug !== null) {
		try {
			const oldSlug = stored.slug;
			const reply = await deps.updateSlug(plan.slug);
			stored.slug = reply.slug;
			form.slug = reply.slug;
			deps.storeFields({ slug: reply.slug, url: reply.url, path: reply.path });
			deps.slugChanged(oldSlug, reply);
			deps.toastSuccess('URL slug updated');
		} catch (error) {
			deps.toastError(failureText(error, 'Failed to update URL slug'));
			return false;
		}
	}

	if (plan.background) {
		deps.pushAction(plan.background);
		stored.background = form.background;
	}
	if (plan.flags) {
		try {
			await deps.updateFlags(plan.flags);
			Object.assign(stored, plan.flags);
			deps.storeFields({ ...plan.flags });
		} catch (error) {
			deps.toastError(failureText(error, 'Failed to update settings'));
			return false;
		}
	}

	for (const action of plan.coverDesign) {
		deps.pushAction(action);
	}
	if (plan.coverDesign.length > 0) stored.coverDesign = { ...form.coverDesign };

	if (plan.contributions) {
		deps.pushAction(plan.contributions);
		stored.contributions = form.contributions;
	}

	if (plan.cover) {
		deps.pushAction(plan.cover);
		stored.coverBackground = form.coverBackground;
	}
	return true;
}
