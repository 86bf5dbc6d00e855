// Edits that wait behind a save the service fails or holds, taken off the story by an in-app
// link in Chromium: the link gives the saves their time, then leaves with the story's editor
// gone while its edits are still on their way. Once the service answers again every edit
// the user made is stored, the ones that had not run on the editor's copy yet included;
// also after the question before leaving was answered Stay, more was typed and the page
// was left all the same, and when the service refuses the first edit once the story was
// left. A window reloaded while the save hangs shows the kept edit, and typing on builds on it.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { until } from './support/stand-in-reads';
import { gridBlock, slotRecord } from './support/stand-in-stories';

const ada = fixtureIds.ada;
const storyId = fixtureIds.story;
const textSlot = 'queued-text';
const textField = `[data-slot-id="${textSlot}"] [contenteditable="true"]`;
const titleField = '.story-heading [contenteditable="true"]';
const titleOverLimit = 'The title is over its limit and not saved';
// The wait the link gives edits on their way before it leaves regardless (8 s), and the page's load.
const leaveTimeoutMs = 20_000;

/** Ada's story with one text slot of known text. */
function storyRecord(flow: Flow): ServiceRecord {
	const story = structuredClone(flow.standIn.state.collection('stack').get(storyId)!);
	story.contentDraft = { title: 'Harbour', blocks: [gridBlock('queued-b1', [slotRecord(textSlot, 'text', { text: '<p>Boats</p>' })])] };
	story.title = 'Harbour';
	return story;
}

/** The text the story's text slot shows. */
const shownText = (page: Page): Promise<string> => page.locator(textField).innerText();

const storedText = (flow: Flow): string => {
	const draft = flow.standIn.state.collection('stack').get(storyId)!.contentDraft as { blocks: Array<{ slots: Array<{ id: string; text?: string }> }> };
	return String(draft.blocks.flatMap((block) => block.slots).find((slot) => slot.id === textSlot)?.text ?? '');
};

/** Puts the caret at the end of a field and types there. */
async function typeAtEnd(page: Page, selector: string, text: string): Promise<void> {
	const field = page.locator(selector).first();
	await field.click();
	await page.keyboard.press('Control+End');
	await page.keyboard.type(text);
}

/** Follows the top bar's link to In Work, as a click on it does. */
const leaveByLink = (page: Page) =>
	page.locator('nav[aria-label="Desktop sections"] a[href="/in-work"]').evaluate((link) => (link as HTMLAnchorElement).click());

/** Opens the story, types in its text slot and clicks outside: that save does not get through. */
async function firstSaveStuck(flow: Flow, stuck: (flow: Flow) => Promise<void>): Promise<Page> {
	await openSignedIn(flow, ada, { seed: { stack: [storyRecord(flow)] }, viewport: { width: 1280, height: 900 }, path: `/${ada}/${storyId}` });
	const { page } = flow;
	await stuck(flow);
	await typeAtEnd(page, textField, ' come in');
	await page.locator(textField).blur();
	await until(async () => (await flow.control.requests('api')).some((request) => request.method === 'POST' && request.path === '/api/action'), Boolean, 'the first save sent');
	return page;
}

await runFlows('queued edits kept', [
	{
		name: 'an edit typed while the first save fails is stored after a link left the story and the service answers again',
		expectedConsoleErrors: ['503 (Service Unavailable)', 'ActionProcessor: error'],
		async run(flow) {
			const page = await firstSaveStuck(flow, (flow) => flow.control.failNext({ method: 'POST', pathPattern: '^/api/action$', status: 503, times: 0 }));
			await typeAtEnd(page, textField, ' at dawn');
			await leaveByLink(page);
			await page.waitForURL(/\/in-work$/, { timeout: leaveTimeoutMs });
			assert.equal(storedText(flow), '<p>Boats</p>', 'nothing stored while the service fails');
			await flow.control.clearFailures();
			await until(() => storedText(flow), (text) => text.includes('Boats come in at dawn'), 'both edits stored', 45_000);
			await until(() => page.evaluate((key) => sessionStorage.getItem(key), `vl.unsaved-edits.${ada}`), (kept) => kept === null, 'the kept edits forgotten once taken');
		}
	},
	{
		name: 'edits queued behind one the service refuses after a link left the story are stored on the version the service holds',
		expectedConsoleErrors: ['503 (Service Unavailable)', '409 (Conflict)', 'ActionProcessor: error'],
		async run(flow) {
			const page = await firstSaveStuck(flow, (flow) => flow.control.failNext({ method: 'POST', pathPattern: '^/api/action$', status: 503, times: 0 }));
			await typeAtEnd(page, textField, ' at dawn');
			await leaveByLink(page);
			await page.waitForURL(/\/in-work$/, { timeout: leaveTimeoutMs });
			// The next try of the first edit is refused; the one queued behind it goes on.
			await flow.control.clearFailures();
			await flow.control.failNext({ method: 'POST', pathPattern: '^/api/action$', status: 409, body: { error: { message: 'The story changed', code: 'conflict' } } });
			// The user is told of the refusal, and what was typed after it is stored all the same.
			await page.getByText('The story changed').first().waitFor({ timeout: 45_000 });
			await until(() => storedText(flow), (text) => text.includes('Boats come in at dawn'), 'the edit behind the refused one stored');
			await until(() => page.evaluate((key) => sessionStorage.getItem(key), `vl.unsaved-edits.${ada}`), (kept) => kept === null, 'the kept edits forgotten');
		}
	},
	{
		name: 'a reload while the first save hangs shows the kept edit, and typing on builds on it',
		async run(flow) {
			// The page's first try hangs past the reload; the kept edit sent again gets through.
			const page = await firstSaveStuck(flow, (flow) => flow.control.failNext({ method: 'POST', pathPattern: '^/api/action$', delayMs: 30_000 }));
			page.on('dialog', (dialog) => void dialog.accept());
			await page.reload();
			await until(() => storedText(flow), (text) => text.includes('Boats come in'), 'the kept edit stored after the reload');
			await until(() => shownText(page), (text) => text.includes('Boats come in'), 'the kept edit shown after the reload', 10_000);
			await typeAtEnd(page, textField, ' at dawn');
			await page.locator(textField).blur();
			await until(() => storedText(flow), (text) => text.includes('Boats come in at dawn'), 'the typing built on the kept edit stored');
			assert.match(await shownText(page), /Boats come in at dawn/);
		}
	},
	{
		name: 'edits typed while the first save hangs, before and after Stay, are stored after Leave Anyway once the service answers',
		async run(flow) {
			const asked: string[] = [];
			flow.native.setCommands({
				// The first question is answered Stay, the next Leave Anyway.
				message: (args: Record<string, unknown>) => {
					asked.push(String(args.text));
					return asked.length > 1;
				}
			});
			const page = await firstSaveStuck(flow, (flow) => flow.control.holdActions());
			await typeAtEnd(page, textField, ' at dawn');
			// A title over its limit cannot be saved, so leaving asks.
			await typeAtEnd(page, titleField, ' of the northern harbour at dawn, with the boats coming in');
			await leaveByLink(page);
			await until(() => asked.length, (count) => count === 1, 'the question before leaving', leaveTimeoutMs);
			assert.ok(asked[0].includes(titleOverLimit), asked[0]);
			assert.match(page.url(), new RegExp(`/${storyId}$`), 'Stay keeps the story open');

			await typeAtEnd(page, textField, ' and the gulls');
			await leaveByLink(page);
			await page.waitForURL(/\/in-work$/, { timeout: leaveTimeoutMs });
			assert.equal(asked.length, 2, 'asked again before leaving');
			assert.equal(storedText(flow), '<p>Boats</p>', 'nothing stored while the service holds the save');
			await flow.control.releaseActions();
			await until(() => storedText(flow), (text) => text.includes('Boats come in at dawn and the gulls'), 'every edit stored');
		}
	}
]);
