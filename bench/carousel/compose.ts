// Composing a carousel of 20 beats must stay interactive. Prints the time of one 20-beat
// composition as a ratio to composing a one-beat carousel 20 times, both measured in this
// run on this machine (medians of several rounds), so the figure does not depend on speed.
// Run from the repository root: web/node_modules/.bin/tsx bench/carousel/compose.ts

import { composeCarousel } from '../../web/src/lib/publish/carousel/compose';
import { FixedMetricsContext, testFamilies } from '../../web/src/lib/publish/carousel/testing/fixed-metrics';
import { outlinedCarousel, type BeatSpec } from '../../web/src/lib/publish/carousel/testing/outline';

const aspects = [1.5, 0.8, 1.33, 2, 0.75, 1.2];

function beat(index: number, count: number): BeatSpec {
	return {
		role: index === 0 ? 'cover' : index === count - 1 ? 'closing' : 'image',
		photos: index % 5 === 4 ? [] : index % 3 === 0 ? [aspects[index % 6], aspects[(index + 1) % 6]] : [aspects[index % 6]],
		texts: [
			{ text: `Chapter ${index + 1}: the harbour wakes`, role: 'headline', priority: 'essential' },
			{ text: 'Boats wait for the tide while the market opens along the quay.', priority: 'supporting' }
		],
		transition: index % 4 === 1 ? 'continue-image' : 'cut'
	};
}

function composeBeats(count: number): void {
	const { document, mediaMap } = outlinedCarousel(Array.from({ length: count }, (_, index) => beat(index, count)));
	composeCarousel(document, testFamilies, { context: new FixedMetricsContext(), mediaMap });
}

function median(run: () => void, rounds: number): number {
	const times: number[] = [];
	for (let round = 0; round < rounds; round++) {
		const start = performance.now();
		run();
		times.push(performance.now() - start);
	}
	return times.sort((a, b) => a - b)[Math.floor(rounds / 2)];
}

composeBeats(20);
const baseline = median(() => {
	for (let repeat = 0; repeat < 20; repeat++) composeBeats(1);
}, 7);
const twenty = median(() => composeBeats(20), 7);
console.log(`compose 20 beats: ${twenty.toFixed(1)} ms; one beat 20 times: ${baseline.toFixed(1)} ms; ratio ${(twenty / baseline).toFixed(2)}`);
