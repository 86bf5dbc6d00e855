/**
 * "Save" of the settings dialog: the steps in their fixed order (title, space texts,
 * SEO, slug, background and flags, cover design, contributions, cover background).
 * A step that fails has shown its toast and stops the rest; an action step waits for
 * the action to be taken, so a refused one (whose text the engine shows) stops the
 * chain and keeps the dialog open. What earlier steps saved stays saved, and `stored`
 * has moved on with them, so the next Save sends only what is still missing.
 * Everything it touches comes in through `SaveChainDeps`.
 */
import { textLimits } from '$lib/content/content-limits';
import { failureText } from '$lib/publish/publish-client';
import type { SeoReply, SlugReply } from './stack-settings-client';
import { planSave, seoProblem, type Flags, type PlannedAction, type SaveContext, type SettingsForm } from './stack-settings';

export interface SaveChainDeps {
	/**
	 * Pushes one content action for the stack and waits until it is taken: true, or false
	 * when it was refused (the engine has shown why).
	 */
	pushAction(action: PlannedAction): Promise<boolean>;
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

/** What a one-character title gets instead of a bare refusal. */
export const shortTitleText = `Title must be at least ${textLimits.storyTitle.min} characters long.`;

/** Runs the chain; resolves true when every step went through (the dialog may close). */
export async function runSaveChain(stored: SettingsForm, form: SettingsForm, context: SaveContext, deps: SaveChainDeps): Promise<boolean> {
	const plan = planSave(stored, form, context);

	if (plan.title) {
		const title = String(plan.title.payload.text);
		if (title.length < textLimits.storyTitle.min) {
			deps.toastError(shortTitleText);
			return false;
		}
		if (!(await deps.pushAction(plan.title))) return false;
		stored.title = title;
	}

	for (const action of plan.spaceText) {
		if (!(await deps.pushAction(action))) return false;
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
		if (!(await deps.pushAction(plan.background))) return false;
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

	// Setting a property again is harmless, so after a refusal the next Save sends them all.
	for (const action of plan.coverDesign) {
		if (!(await deps.pushAction(action))) return false;
	}
	if (plan.coverDesign.length > 0) stored.coverDesign = { ...form.coverDesign };

	if (plan.contributions) {
		if (!(await deps.pushAction(plan.contributions))) return false;
		stored.contributions = form.contributions;
	}

	if (plan.cover) {
		if (!(await deps.pushAction(plan.cover))) return false;
		stored.coverBackground = form.coverBackground;
	}
	return true;
}
