// Replacing a low-resolution zine photo in Chromium against the stand-in: the dialog
// warns, a larger copy of the same picture is compared, uploaded with progress to the
// storage origin without any credentials, completed and saved, and the warning goes;
// a different picture waits for the user's word.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fixtureIds, printZineFixture } from '../../stand-in/state';
import { picturePng } from '../../stand-in/picture-png';
import type { ZineDocument } from '../../src/lib/zine/zine-document';
import { zineFromDraft } from '../../src/lib/zine/zine-blocks';
import type { Stack } from '../../src/lib/content/content-types';
import { runFlows, type Flow } from './support/flow-runner';
import { webRoot } from './support/web-build';
import type { ZineReplaceHarnessApi } from './zine/replace-harness';

type HarnessWindow = Window & { velmoraZineReplace: ZineReplaceHarnessApi };
const screenshotDir = process.env.FLOW_SCREENSHOTS;
const folder = mkdtempSync(join(tmpdir(), 'velmora-zine-replace-flow-'));
const mediaId = fixtureIds.media[0];
const zineId = fixtureIds.zine;
const originalName = 'harbour.png';

/** The original's 1280 px picture scaled up to 3600 px: the same photograph, large enough for print. */
function largerCopy(): string {
	const small = join(folder, 'small.png');
	writeFileSync(small, picturePng(originalName, 1280));
	const large = join(folder, originalName);
	execFileSync('vips', ['resize', small, large, String(3600 / 1280)]);
	return large;
}

/** A different picture of the same size: a dark ramp at the left edge, white elsewhere. */
function otherPicture(): string {
	const out = join(folder, 'ramp.png');
	execFileSync('vips', ['xyz', join(folder, 'xyz.v'), '3600', '2400']);
	execFileSync('vips', ['extract_band', join(folder, 'xyz.v'), join(folder, 'x.v'), '0']);
	execFileSync('vips', ['linear', join(folder, 'x.v'), out, '0.4', '0', '--uchar']);
	return out;
}

async function open(flow: Flow): Promise<void> {
	const { page, control, standIn, componentPages } = flow;
	await control.seed({ stack: [printZineFixture()] });
	const stack = standIn.state.collection('stack').get(zineId) as unknown as Stack;
	const document = zineFromDraft(stack.contentDraft, stack.properties) as ZineDocument;
	const library = {
		[mediaId]: {
			id: mediaId,
			filename: originalName,
			width: 1280,
			height: 853,
			formats: { png: { urls: { '1280': `${standIn.apiOrigin}/api/media/${mediaId}/rendition/1280.png` } } }
		}
	};
	await page.goto(componentPages.zineReplace);
	await page.waitForFunction(() => 'velmoraZineReplace' in window);
	const token = await control.token(fixtureIds.ada);
	await page.evaluate(
		({ token, props }) => {
			const api = (window as unknown as HarnessWindow).velmoraZineReplace;
			api.signIn(token);
			api.open(props);
		},
		{ token, props: { stackId: zineId, mediaId, document, library } }
	);
	await page.getByRole('dialog').waitFor();
}

async function storagePuts(flow: Flow) {
	return (await flow.control.requests('storage')).filter((request) => request.method === 'PUT');
}

runFlows(
	'zine photo replacements',
	[
		{
			name: 'a larger copy of the same photograph is saved without credentials at storage and the warning goes',
			expectedConsoleErrors: ['status of 429'],
			async run(flow) {
				const { page } = flow;
				const file = largerCopy();
				await open(flow);
				const dialog = page.getByRole('dialog');
				await dialog.getByText('This photograph may look noticeably soft in print.', { exact: false }).waitFor();
				assert.ok(await dialog.getByText('114 PPI at this placement · target 300 PPI').isVisible());
				if (screenshotDir) await page.screenshot({ path: join(screenshotDir, 'zine-replace-low.png') });

				await flow.control.failNext({ method: 'POST', pathPattern: '/complete$', status: 429, body: { error: { message: 'Busy', code: 'busy' } }, times: 1 });
				// Held storage answers keep the upload on screen long enough to be seen.
				await flow.control.failNext({ origin: 'storage', method: 'PUT', pathPattern: '^/zine-objects/', delayMs: 1500, times: 2 });
				await page.locator('input[type="file"]').setInputFiles(file);
				await dialog.getByRole('status').filter({ hasText: /Uploading \d+%/ }).waitFor({ timeout: 30_000 });
				assert.ok(await dialog.getByRole('progressbar', { name: 'Upload progress' }).isVisible());
				await dialog.getByRole('status').filter({ hasText: 'Saved' }).waitFor({ timeout: 30_000 });
				await page.getByTestId('replacement-key').filter({ hasText: /^zines\// }).waitFor();
				assert.equal(await dialog.getByText('noticeably soft', { exact: false }).count(), 0);
				assert.ok(await dialog.getByText(/^3\d\d PPI at this placement · target 300 PPI$/).isVisible());
				assert.ok(await dialog.getByText(/^3600 × 239\d px$/).isVisible());

				const puts = await storagePuts(flow);
				assert.equal(puts.length, 2, 'the preview and the file go to storage');
				assert.ok(puts.every((request) => !request.authorization && !request.cookie), 'no credentials at the storage origin');
				const completes = (await flow.control.requests('api')).filter((request) => request.path.endsWith('/complete'));
				assert.equal(completes.length, 2, 'a busy completion is tried again');
				assert.ok(completes.every((request) => request.authorization), 'the service calls carry the bearer');
				if (screenshotDir) await page.screenshot({ path: join(screenshotDir, 'zine-replace-saved.png') });

				await dialog.getByRole('button', { name: 'Use original photograph' }).click();
				await page.waitForFunction(() => document.querySelector('[data-testid="replacement-key"]')?.textContent === '');
				await dialog.getByText('noticeably soft', { exact: false }).waitFor();
			}
		},
		{
			name: 'a different picture waits for "Use it anyway"',
			async run(flow) {
				const { page } = flow;
				const file = otherPicture();
				await open(flow);
				const dialog = page.getByRole('dialog');
				await page.locator('input[type="file"]').setInputFiles(file);
				await dialog.getByText('This may be a different photograph.').waitFor({ timeout: 30_000 });
				assert.ok(await dialog.getByText('The filenames also differ.').isVisible());
				assert.equal((await storagePuts(flow)).length, 0, 'nothing uploads before the user agrees');
				if (screenshotDir) await page.screenshot({ path: join(screenshotDir, 'zine-replace-compare.png') });
				await dialog.getByRole('button', { name: 'Use it anyway' }).click();
				await dialog.getByRole('status').filter({ hasText: 'Saved' }).waitFor({ timeout: 30_000 });
			}
		}
	],
	{ componentHarnesses: { zineReplace: join(webRoot, 'tests', 'flows', 'zine', 'replace-harness.ts') } }
).finally(() => rmSync(folder, { recursive: true, force: true }));
