// The proofreader in the story editor's side panel, in Chromium against the stand-in:
// notes streamed with the session's bearer appear as typed Markdown (raw HTML in them
// as text), and closing the side panel mid-stream closes the connection, which the
// stand-in records; a finished run, then a preview sent to three reviewers of which
// two fail, ends in the mixed warning.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import type { ProofreadStep, ProofreadStreamRecord } from '../../stand-in/routes/proofread';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { until } from './support/stand-in-reads';

const ada = fixtureIds.ada;
const storyId = 'story-ada-proofread';

function story(flow: Flow): ServiceRecord {
	const base = flow.standIn.state.collection('stack').get(fixtureIds.story)!;
	const text = (id: string, html: string) => ({ id, type: 'text', sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text: html, properties: {}, slots: [] });
	const composition = { padding: ['m', 'm'], alignment: 'center', offset: 0, slots: [{ gridColumnStart: 3, gridColumnEnd: 11, zIndex: 1 }] };
	const block = (id: string, html: string) => ({ id, type: 'grid', presetName: 'wide', properties: {}, slots: [text(`${id}-s1`, html)], composition, compositionM: composition });
	return {
		...base,
		id: storyId,
		slug: storyId,
		path: `/${ada}/${storyId}`,
		title: 'Harbour days',
		visibility: 'public',
		contentDraft: {
			title: 'Harbour days',
			blocks: [block(`${storyId}-b1`, '<p>The boats come into the harbur at dawn, its nets still wet.</p>'), block(`${storyId}-b2`, '<p>A storm was promised for the evening.</p>')],
			mediaIds: []
		}
	};
}

async function setProofread(flow: Flow, body: { script?: ProofreadStep[]; sendStatuses?: Record<string, string> }): Promise<void> {
	const reply = await fetch(`${flow.standIn.apiOrigin}/__standin/proofread`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
	assert.equal(reply.status, 200);
}

async function proofreadLog(flow: Flow): Promise<{ streams: ProofreadStreamRecord[]; sends: Array<{ stackId: string; emails: string[] }> }> {
	const reply = await fetch(`${flow.standIn.apiOrigin}/__standin/proofread`);
	return ((await reply.json()) as { data: { streams: ProofreadStreamRecord[]; sends: Array<{ stackId: string; emails: string[] }> } }).data;
}

/** Signs in, opens the story with its side panel and picks the Proofread tab. */
async function openProofreader(flow: Flow): Promise<void> {
	await openSignedIn(flow, ada, { seed: { stack: [story(flow)] }, viewport: { width: 1280, height: 800 }, path: `/${ada}/${storyId}?sidebar=1` });
	const panel = sidePanel(flow.page);
	await panel.getByRole('tab', { name: 'Proofread' }).click();
	await panel.getByRole('heading', { name: 'Proofread' }).waitFor();
}

const sidePanel = (page: Page) => page.getByRole('complementary', { name: 'Side panel' });

await runFlows('proofread', [
	{
		name: 'notes stream in as typed Markdown with the bearer; closing the side panel mid-stream closes the stream',
		async run(flow) {
			await setProofread(flow, {
				script: [
					{ delta: '## Spelling\n\n' },
					{ pauseMs: 200 },
					{ delta: '- "harbur" should be **harbour** in the first block.\n' },
					{ pauseMs: 200 },
					{ delta: '- The note <img src=x onerror="window.__hit=1"> stays text.\n' },
					{ pauseMs: 200 },
					{ delta: '- The family on the quay 👩‍👩‍👧 could open the second block.\n' },
					{ hold: true }
				]
			});
			await openProofreader(flow);
			const panel = sidePanel(flow.page);
			await panel.getByText('Click "Start" to proofread your story content with AI.').waitFor();
			await panel.getByRole('button', { name: 'Start' }).click();
			assert.equal(await panel.getByRole('button', { name: 'Proofreading...' }).isDisabled(), true);
			await panel.getByText('stays text.', { exact: false }).waitFor();
			await panel.getByText('👩‍👩‍👧', { exact: false }).waitFor();
			await shot(flow.page, 'proofread-streaming');

			const notes = panel.getByTestId('typing-markdown');
			assert.equal(await notes.locator('img, script, a').count(), 0);
			assert.equal(await notes.getByRole('heading', { name: 'Spelling' }).count(), 1);
			assert.ok((await notes.innerText()).includes('<img src=x onerror="window.__hit=1">'));
			assert.equal(await flow.page.evaluate(() => (window as { __hit?: number }).__hit), undefined);

			const requests = (await flow.control.requests('api')).filter((entry) => entry.path === `/api/stack/${storyId}/proofread`);
			assert.equal(requests.length, 1);
			assert.equal(requests[0].authorization, true);
			assert.match(requests[0].query.request_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
			assert.equal((await proofreadLog(flow)).streams[0].ended, 'open');

			await flow.page.getByRole('button', { name: 'Left Panel' }).click();
			await sidePanel(flow.page).waitFor({ state: 'detached' });
			const { streams } = await until(() => proofreadLog(flow), (log) => log.streams[0]?.ended === 'client-closed', 'the stand-in to see the stream closed');
			assert.equal(streams[0].eventsSent, 4);
		}
	},
	{
		name: 'a finished run, then a preview sent to three reviewers of which two fail gives the mixed warning',
		async run(flow) {
			await setProofread(flow, { sendStatuses: { 'cleo@example.test': 'failed', 'dara@example.test': 'bounced' } });
			await openProofreader(flow);
			const panel = sidePanel(flow.page);
			await panel.getByRole('button', { name: 'Start' }).click();
			await panel.getByText('Consider naming the boats', { exact: false }).waitFor();
			await panel.getByRole('button', { name: 'Start' }).waitFor();
			await until(() => proofreadLog(flow), (log) => log.streams[0]?.ended === 'finished', 'the stream to finish');
			await shot(flow.page, 'proofread-finished');

			await panel.getByRole('button', { name: 'Send to 3 reviewers' }).click();
			const dialog = flow.page.getByRole('dialog', { name: 'Select Reviewers' });
			await dialog.getByText('(Ben Ray)').waitFor();
			await shot(flow.page, 'proofread-reviewers');
			await dialog.getByRole('button', { name: 'Send to 3' }).click();
			await flow.page.getByText('Sent to 1, failed for 2 reviewers').waitFor();
			await dialog.waitFor({ state: 'detached' });
			const { sends } = await proofreadLog(flow);
			assert.deepEqual(sends, [{ stackId: storyId, emails: ['ben@example.test', 'cleo@example.test', 'dara@example.test'] }]);
			await shot(flow.page, 'proofread-sent');
		}
	}
]);
