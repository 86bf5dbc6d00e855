import { describe, expect, it } from 'vitest';
import { commonPrintFonts, matchFonts, orderFamilies, readFontCatalogue } from './font-catalogue';

describe('the print font catalogue', () => {
	it('puts Inter first, sorts the rest and keeps only print fonts', async () => {
		const catalogue = await readFontCatalogue(async () => ({
			data: { available: true, fonts: [{ family: 'Lora' }, { family: 'Body Sans' }, { family: 'Inter' }, { family: 'Abel' }, { family: 'Lora' }, { family: 'Bad<Font>' }, {}] }
		}));
		expect(catalogue).toEqual({ families: ['Inter', 'Abel', 'Lora'], note: '' });
	});

	it.each([
		['says it is unavailable', async () => ({ data: { available: false, fonts: [] } }), 'Full catalogue unavailable. Showing common Google Fonts.'],
		['fails', async () => Promise.reject(new Error('offline')), 'Could not load the full catalogue. Showing common Google Fonts.']
	])('offers the 30 common families when the service %s', async (_name, fetchFonts, note) => {
		const catalogue = await readFontCatalogue(fetchFonts);
		expect(catalogue.note).toBe(note);
		expect(catalogue.families).toHaveLength(30);
		expect(catalogue.families[0]).toBe('Inter');
		expect(new Set(catalogue.families)).toEqual(new Set(commonPrintFonts));
	});

	it('matches a search anywhere in the name, at most 80', () => {
		const many = orderFamilies(Array.from({ length: 120 }, (_, index) => `Serif ${index}`));
		expect(matchFonts(many, ' serif ')).toHaveLength(80);
		expect(matchFonts(['Inter', 'IBM Plex Serif', 'Lora'], 'plex')).toEqual(['IBM Plex Serif']);
		expect(matchFonts(['Inter'], 'zzz')).toEqual([]);
	});
});
