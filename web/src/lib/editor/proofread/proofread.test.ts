import { describe, expect, it } from 'vitest';
import { deltaText, errorEventMessage, panelView, runErrorMessage, sendOutcome, sendToReviewersLabel } from './proofread';

describe('stream data', () => {
	it.each([
		['a JSON string is its value', '"Hello\\nworld"', 'Hello\nworld'],
		['text that is not JSON stands as it is', 'plain words', 'plain words'],
		['JSON that is not a string stands as it is', '{"a":1}', '{"a":1}'],
		['a number stays its text', '42', '42'],
		['an empty delta adds nothing', '""', '']
	])('delta: %s', (_name, data, text) => {
		expect(deltaText(data)).toBe(text);
	});

	it.each([
		['an error event with a message wins over everything', '{"message":"Quota used up"}', true, 'Quota used up'],
		['without a message after text: interrupted', '{}', true, 'Proofreading was interrupted.'],
		['without data after text: interrupted', undefined, true, 'Proofreading was interrupted.'],
		['without a message and no text: connection failed', 'not json', false, 'Connection failed. Please try again.'],
		['a blank message does not count', '{"message":"  "}', false, 'Connection failed. Please try again.']
	])('error: %s', (_name, data, hadText, message) => {
		expect(runErrorMessage(errorEventMessage(data), hadText)).toBe(message);
	});
});

describe('panelView', () => {
	it.each([
		['idle', '', false, null, { kind: 'hint', text: 'Click "Start" to proofread your story content with AI.' }],
		['running without text', '', true, null, { kind: 'hint', text: 'Analyzing your content...' }],
		['an error without text', '', false, 'Boom', { kind: 'error', text: 'Boom' }],
		['text kept after an error', 'Some notes', false, 'Proofreading was interrupted.', { kind: 'notes' }]
	])('%s', (_name, text, running, error, view) => {
		expect(panelView(text, running, error)).toEqual(view);
	});
});

describe('sending to reviewers', () => {
	const results = (...statuses: string[]) => statuses.map((status, index) => ({ email: `r${index}@example.test`, status }));

	it.each([
		['one sent', results('sent'), 'success', 'Sent preview to 1 reviewer'],
		['all three sent', results('sent', 'sent', 'sent'), 'success', 'Sent preview to 3 reviewers'],
		['none of two sent', results('bounced', 'failed'), 'error', 'Failed to send to all 2 reviewers'],
		['none of one sent', results('failed'), 'error', 'Failed to send to all 1 reviewer'],
		['1 sent, 2 failed', results('sent', 'failed', 'queued'), 'warning', 'Sent to 1, failed for 2 reviewers'],
		['2 sent, 1 failed', results('sent', 'failed', 'sent'), 'warning', 'Sent to 2, failed for 1 reviewer']
	])('%s', (_name, list, type, message) => {
		expect(sendOutcome(list)).toMatchObject({ type, message });
	});

	it('labels the opener by the number of reviewers', () => {
		expect([1, 2].map(sendToReviewersLabel)).toEqual(['Send to 1 reviewer', 'Send to 2 reviewers']);
	});
});
