import { describe, expect, it } from 'vitest';
import { stackTitle } from './stack-title';

describe('stackTitle', () => {
	it.each([
		['the draft title, without markup', { title: 'Old', contentDraft: { title: '<b>Summer</b> trips ' } }, 'Summer trips'],
		['the published title when the draft has none', { title: 'Ada’s space', contentDraft: { blocks: [] } }, 'Ada’s space'],
		['the published title when the draft title is only markup', { title: 'Trips', contentDraft: { title: '<i></i>' } }, 'Trips'],
		['the draft title without a bidirectional override', { contentDraft: { title: 'Invoice \u202Efdp.exe' } }, 'Invoice fdp.exe'],
		['an encoded draft title, decoded once', { title: 'Fish & Chips', contentDraft: { title: 'Fish &#38; Chips &lt;b&gt;' } }, 'Fish & Chips <b>'],
		['nothing', { contentDraft: null }, ''],
		['no stack', null, '']
	])('%s', (_name, stack, expected) => {
		expect(stackTitle(stack)).toBe(expected);
	});
});
