import { describe, expect, it, vi } from 'vitest';
import { photo, zine } from './zine-fixtures.test-support';
import type { FetchedReplacement } from './replacement-overrides';
import { ZineReplacementSession } from './zine-replacement-session.svelte';
import type { ZineReplacementsClient } from './zine-replacements-client';
import type { Replacement, ZineDocument } from './zine-document';
import type { ZineMedia } from './zine-print';

const now = Date.UTC(2026, 0, 10);
const key = 'zines/a/s/m0/0123456789abcdef0123456789abcdef';
const saved: Replacement = { objectKey: key, generation: '2', width: 6000, height: 4000, filename: 'big.jpg', expiresAt: now + 86_400_000 };
const entry: FetchedReplacement = {
	objectKey: key,
	generation: '2',
	url: 'https://storage.test/m0?sig=1',
	urlExpiresAt: now + 3_600_000,
	expiresAt: now + 86_400_000,
	filename: 'big.jpg',
	width: 6000,
	height: 4000,
	preview: null
};
const library: Record<string, ZineMedia> = {
	m0: { id: 'm0', width: 3000, height: 2000, formats: { jpeg: { urls: { '3000': 'https://cdn.test/m0.jpg' } } } }
};

function session(document: ZineDocument) {
	const client = { list: vi.fn(async () => ({ m0: entry })), upload: vi.fn(), complete: vi.fn() } as unknown as ZineReplacementsClient;
	const target = new EventTarget() as unknown as Window;
	const replacements = new ZineReplacementSession({
		stackId: 's1',
		document: () => document,
		saveReplacement: async () => 'saved',
		client,
		notify: () => {},
		now: () => now
	});
	return { replacements, client, target };
}

describe('ZineReplacementSession', () => {
	it('renders with the replacement, measures it, and falls back to the original when its image fails', async () => {
		const document = zine(4, { replacements: { m0: saved } });
		document.pages[0].slots = [photo('m0')];
		const { replacements, target, client } = session(document);
		expect(replacements.media(library).m0).toBe(library.m0);
		expect(Math.floor(replacements.resolutions(library, 300).m0.effectivePpi)).toBe(267);

		replacements.start(target);
		await vi.waitFor(() => expect(client.list).toHaveBeenCalledTimes(1));
		await vi.waitFor(() => expect(replacements.media(library).m0?.thumbnail).toBe(entry.url));
		expect(Math.floor(replacements.resolutions(library, 300).m0.effectivePpi)).toBe(534);

		expect(replacements.imageFailed('m0', 'https://cdn.test/m0.jpg', library)).toBe(false);
		expect(replacements.imageFailed('m0', entry.url, library)).toBe(true);
		expect(replacements.media(library).m0).toBe(library.m0);

		replacements.close();
		target.dispatchEvent(new Event('focus'));
		await replacements.refresher.refresh(true);
		expect(client.list).toHaveBeenCalledTimes(1);
	});
});
