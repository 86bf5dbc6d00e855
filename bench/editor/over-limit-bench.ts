// How long one over-limit recount of a 10,000-character text takes, against reading the
// same document's text once with ProseMirror's textBetween, in the same run. The recount
// runs on every change of a text field with a limit, so it must stay close to the cost of
// reading the text at all.
//
// Run from web/: npx tsx ../bench/editor/over-limit-bench.ts [rounds=200]

import { Node } from '../../web/node_modules/@tiptap/pm/dist/model/index.js';
import { overLimitDecorations } from '../../web/src/lib/editor/rich-text/extensions';
import { textSlotSchema } from '../../web/src/lib/editor/rich-text/text-slot-schema';

const rounds = Math.max(10, Number(process.argv[2] ?? 200) || 200);
const schema = textSlotSchema();

/** About 10,000 characters in 40 paragraphs, with hard breaks, bold runs and an emoji or two. */
function body(): Node {
	const paragraphs = [];
	let total = 0;
	for (let index = 0; total < 10_000; index++) {
		const words = `Paragraph ${index} tells of tides, rope and salt 🌊 on a grey morning by the harbour wall. `.repeat(3);
		const content = [
			{ type: 'text', text: words.slice(0, 120) },
			{ type: 'hardBreak' },
			{ type: 'text', marks: [{ type: 'bold' }], text: words.slice(120) }
		];
		total += words.length + 2;
		paragraphs.push({ type: 'paragraph', content });
	}
	return Node.fromJSON(schema, { type: 'doc', content: paragraphs });
}

function median(values: number[]): number {
	const sorted = [...values].sort((a, b) => a - b);
	return sorted[Math.floor(sorted.length / 2)];
}

function time(run: () => unknown, repeat: number): number {
	const start = performance.now();
	for (let index = 0; index < repeat; index++) run();
	return (performance.now() - start) / repeat;
}

const doc = body();
const repeat = 20;
let sink = 0;
// Warm both paths so neither pays for compilation in the measured rounds.
for (let index = 0; index < 50; index++) {
	sink += overLimitDecorations(doc, 200).find().length;
	sink += doc.textBetween(0, doc.content.size, '\n', '\n').length;
}

const recount: number[] = [];
const baseline: number[] = [];
for (let round = 0; round < rounds; round++) {
	// Alternate the order so a slow moment of the machine falls on both sides.
	const first = () => recount.push(time(() => (sink += overLimitDecorations(doc, 200).find().length), repeat));
	const second = () => baseline.push(time(() => (sink += doc.textBetween(0, doc.content.size, '\n', '\n').length), repeat));
	if (round % 2 === 0) {
		first();
		second();
	} else {
		second();
		first();
	}
}

const characters = doc.textBetween(0, doc.content.size, '\n', '\n').length;
console.log(`document: ${characters} characters in ${doc.childCount} paragraphs (sink ${sink % 7})`);
console.log(`overLimit recount: median ${(median(recount) * 1000).toFixed(1)} µs`);
console.log(`textBetween:       median ${(median(baseline) * 1000).toFixed(1)} µs`);
console.log(`ratio overLimit / textBetween: ${(median(recount) / median(baseline)).toFixed(2)}`);
