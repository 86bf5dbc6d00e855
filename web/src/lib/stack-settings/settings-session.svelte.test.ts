import { describe, expect, it } from 'vitest';
import type { SaveChainDeps } from './save-chain';
import { SettingsSession } from './settings-session.svelte';
import type { SettingsStack } from './stack-settings';

const stack: SettingsStack = { id: 'st1', type: 'story', slug: 'harbour', contentDraft: { title: 'Harbour' } };

/** Deps that record the titles pushed; `refuse` refuses every title, `hold` keeps the first push waiting until released. */
function recorder(options: { refuse?: boolean; hold?: boolean } = {}) {
	const titles: string[] = [];
	let release = () => {};
	const held = options.hold ? new Promise<void>((resolve) => (release = resolve)) : null;
	const deps = {
		pushAction: async (action) => {
			titles.push(String(action.payload.text));
			if (held && titles.length === 1) await held;
			return !options.refuse;
		},
		storeFields: () => {},
		toastSuccess: () => {},
		toastError: () => {}
	} as Partial<SaveChainDeps> as SaveChainDeps;
	return { titles, deps, release: () => release() };
}

const session = () => new SettingsSession(stack, { isStory: true, isSpace: false, community: false });

describe('SettingsSession: keys typed into a field before the press on Save that come after it', () => {
	it('are saved by one more Save once the Save went through', async () => {
		const settings = session();
		const { titles, deps } = recorder();
		settings.form.title = 'Harbour ab';
		expect(await settings.save(deps)).toBe(true);
		await settings.takeLateText('title', 'Harbour abc');
		await settings.takeLateText('title', 'Harbour abcd');
		expect(titles).toEqual(['Harbour ab', 'Harbour abc', 'Harbour abcd']);
		expect(settings.hasChanges).toBe(false);
	});

	it('that come while the Save runs are saved once after it, with the last of them', async () => {
		const settings = session();
		const { titles, deps, release } = recorder({ hold: true });
		settings.form.title = 'Harbour a';
		const saving = settings.save(deps);
		const late = [settings.takeLateText('title', 'Harbour ab'), settings.takeLateText('title', 'Harbour abc')];
		release();
		expect(await saving).toBe(true);
		await Promise.all(late);
		expect(titles).toEqual(['Harbour a', 'Harbour abc']);
	});

	it('wait in the form, unsent, when the Save stopped or none was pressed', async () => {
		const stopped = session();
		const { titles, deps } = recorder({ refuse: true });
		stopped.form.title = 'Harbour a';
		expect(await stopped.save(deps)).toBe(false);
		await stopped.takeLateText('title', 'Harbour ab');
		expect(titles).toEqual(['Harbour a']);
		expect(stopped.form.title).toBe('Harbour ab');

		const unsaved = session();
		await unsaved.takeLateText('title', 'Harbour ab');
		expect(unsaved.form.title).toBe('Harbour ab');
		expect(unsaved.hasChanges).toBe(true);
	});
});
