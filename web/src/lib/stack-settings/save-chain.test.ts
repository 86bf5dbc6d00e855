import { describe, expect, it } from 'vitest';
import { HttpError } from '$lib/api/errors';
import { runSaveChain, type SaveChainDeps } from './save-chain';
import { formOf, type SaveContext, type SettingsStack } from './stack-settings';

const stack: SettingsStack = {
	id: 'st1',
	type: 'story',
	slug: 'harbour',
	seoTitle: 'Harbour mornings on the coast',
	seoDescription: '',
	allowComments: true,
	isFeatured: false,
	contentDraft: { title: 'Harbour mornings', background: '#ffffff' }
};
const context: SaveContext = { isStory: true, isSpace: false, community: false, cover: null };

/**
 * Deps that log every call in order; `failSeo` makes the SEO call reject once with that
 * error, `refuse` makes the action of that name refused.
 */
function recorder(options: { failSeo?: unknown; refuse?: string } = {}) {
	const log: string[] = [];
	let failSeo = options.failSeo;
	const deps: SaveChainDeps = {
		pushAction: async (action) => {
			log.push(`action ${action.name} ${JSON.stringify(action.payload)}`);
			// The engine has shown the refusal by the time the push resolves.
			if (action.name !== options.refuse) return true;
			log.push('refused');
			return false;
		},
		updateSeo: async (seo) => {
			log.push(`seo ${JSON.stringify(seo)}`);
			if (failSeo !== undefined) {
				const error = failSeo;
				failSeo = undefined;
				throw error;
			}
			return { seoTitle: seo.seoTitle ?? stack.seoTitle!, seoDescription: seo.seoDescription ?? '' };
		},
		updateSlug: async (slug) => {
			log.push(`slug ${slug}`);
			return { slug, url: `https://ada.example.test/${slug}`, path: `/ada/${slug}` };
		},
		updateFlags: async (flags) => void log.push(`flags ${JSON.stringify(flags)}`),
		storeFields: (fields) => log.push(`store ${Object.keys(fields).join(',')}`),
		slugChanged: (oldSlug, reply) => log.push(`path ${oldSlug}→${reply.slug}`),
		toastSuccess: (message) => log.push(`ok ${message}`),
		toastError: (message) => log.push(`error ${message}`)
	};
	return { log, deps };
}

function edited() {
	const form = formOf(stack);
	Object.assign(form, {
		title: 'Low tide',
		seoDescription: 'Boats leaning in the mud while the gulls work the harbour wall',
		slug: 'low-tide',
		background: '#171717',
		isFeatured: true
	});
	return form;
}

describe('the Save chain', () => {
	it('stops at a failing SEO step, keeps the title, and a second Save sends only the rest', async () => {
		const stored = formOf(stack);
		const form = edited();
		const first = recorder({ failSeo: new HttpError(422, 'SEO is locked for this story') });
		expect(await runSaveChain(stored, form, context, first.deps)).toBe(false);
		expect(first.log).toEqual([
			'action stack.set-title {"text":"Low tide"}',
			'seo {"seoDescription":"Boats leaning in the mud while the gulls work the harbour wall"}',
			'error SEO is locked for this story'
		]);

		const second = recorder();
		expect(await runSaveChain(stored, form, context, second.deps)).toBe(true);
		expect(second.log).toEqual([
			'seo {"seoDescription":"Boats leaning in the mud while the gulls work the harbour wall"}',
			'store seoTitle,seoDescription',
			'ok SEO updated',
			'slug low-tide',
			'store slug,url,path',
			'path harbour→low-tide',
			'ok URL slug updated',
			'action stack.set-background {"background":"#171717"}',
			'flags {"isFeatured":true}',
			'store isFeatured'
		]);

		const third = recorder();
		expect(await runSaveChain(stored, form, context, third.deps)).toBe(true);
		expect(third.log).toEqual([]);
	});

	it.each([
		{ what: 'a failure without a message', error: new Error(''), toast: 'error Failed to update SEO settings' },
		{ what: 'the service message', error: new HttpError(409, 'Someone else changed it'), toast: 'error Someone else changed it' }
	])('shows $what when SEO fails', async ({ error, toast }) => {
		const { log, deps } = recorder({ failSeo: error });
		expect(await runSaveChain(formOf(stack), edited(), context, deps)).toBe(false);
		expect(log.at(-1)).toBe(toast);
		expect(log.some((line) => line.startsWith('slug') || line.startsWith('flags'))).toBe(false);
	});

	it('refuses an SEO text outside the schema before asking the service', async () => {
		const form = formOf(stack);
		form.seoTitle = 'X';
		const { log, deps } = recorder();
		expect(await runSaveChain(formOf(stack), form, context, deps)).toBe(false);
		expect(log).toEqual(['error SEO title must be between 2 and 90 characters']);
	});

	it('waits for each action and stops at a refused one, so the dialog stays open', async () => {
		const stored = formOf(stack);
		const { log, deps } = recorder({ refuse: 'stack.set-title' });
		expect(await runSaveChain(stored, edited(), context, deps)).toBe(false);
		expect(log).toEqual(['action stack.set-title {"text":"Low tide"}', 'refused']);
		expect(stored.title).toBe('Harbour mornings');
	});

	it('refuses a one-character title with the reason and sends nothing', async () => {
		const form = formOf(stack);
		form.title = ' X ';
		const { log, deps } = recorder();
		expect(await runSaveChain(formOf(stack), form, context, deps)).toBe(false);
		expect(log).toEqual(['error Title must be at least 2 characters long.']);
	});

	it('reports a failed slug with the fallback text and sends no flags', async () => {
		const form = formOf(stack);
		form.slug = 'taken';
		form.allowComments = false;
		const { log, deps } = recorder();
		deps.updateSlug = async () => {
			throw new Error('');
		};
		expect(await runSaveChain(formOf(stack), form, context, deps)).toBe(false);
		expect(log).toEqual(['error Failed to update URL slug']);
	});
});
