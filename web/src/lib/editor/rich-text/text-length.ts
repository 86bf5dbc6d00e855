/**
 * How a text's length rates for engagement and readability: six bands by character
 * count, each giving two levels from 1 (deliberate) to 3 (strong). Pure.
 */

export type LengthLevel = 1 | 2 | 3;

export interface LengthBand {
	/** Largest count in the band; the last band has none. */
	upTo: number | null;
	engagement: LengthLevel;
	readability: LengthLevel;
	note: string;
}

export const lengthBands: readonly LengthBand[] = [
	{ upTo: 160, engagement: 3, readability: 3, note: 'Short and punchy: read at a glance.' },
	{ upTo: 360, engagement: 2, readability: 3, note: 'A few sentences: still easy to take in.' },
	{ upTo: 650, engagement: 2, readability: 3, note: 'A short paragraph: keep it focused.' },
	{ upTo: 700, engagement: 2, readability: 2, note: 'Getting long for a single block.' },
	{ upTo: 1400, engagement: 1, readability: 2, note: 'Long text: consider splitting it up.' },
	{ upTo: null, engagement: 1, readability: 1, note: 'Very long: readers may skip it.' }
];

export const levelWords: Readonly<Record<LengthLevel, string>> = { 1: 'Deliberate', 2: 'Moderate', 3: 'Strong' };

/** The first band whose maximum is not below the count. */
export function lengthBandOf(characters: number): LengthBand {
	return lengthBands.find((band) => band.upTo === null || characters <= band.upTo) ?? lengthBands[lengthBands.length - 1];
}

export function lengthSummary(characters: number, words: number): string {
	return `${characters} characters · ${words} words`;
}
