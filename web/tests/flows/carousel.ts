// Browser flow of the carousel: generation through the stand-in's planner (polled), composed
// with canvas measuring and real fonts, drawn slide by slide, exported as a ZIP that the
// flow catches as a download and checks with unzip and vips. Set CAROUSEL_FLOW_OUT to a
// folder to keep the contact sheet and the ZIP for a look.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { runFlows } from './support/flow-runner';
import { shot } from './support/screenshots';
import { carouselStore } from '../../stand-in/routes/carousel';
import { fixtureIds } from '../../stand-in/state';
import type { CarouselEditorHarness } from './carousel/editor-harness';

const entry = join(import.meta.dirname, 'carousel', 'render-entry.ts');
const editorEntry = join(import.meta.dirname, 'carousel', 'editor-harness.ts');

type EditorWindow = Window & { velmoraCarouselEditor: CarouselEditorHarness };

/** Drags a locator's element by a screen distance in small steps, optionally holding Control. */
async function dragBy(page: Page, target: Locator, dx: number, dy: number, control = false): Promise<void> {
	const box = await target.boundingBox();
	assert(box, 'the element is on screen');
	const x = box.x + Math.min(20, box.width / 2);
	const y = box.y + Math.min(20, box.height / 2);
	await page.mouse.move(x, y);
	if (control) await page.keyboard.down('Control');
	await page.mouse.down();
	for (let step = 1; step <= 8; step++) await page.mouse.move(x + (dx * step) / 8, y + (dy * step) / 8);
	await page.mouse.up();
	if (control) await page.keyboard.up('Control');
}

/** Checks a ZIP of the carousel with unzip and vips: names, slide count and slide size. */
function checkZip(zip: string, out: string, folder: string, slides: number): void {
	assert(execFileSync('unzip', ['-t', zip], { encoding: 'utf8' }).includes('No errors detected'), 'unzip -t');
	const names = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n');
	assert(names.length === slides + 2 && names[0] === `${folder}/slide-01.png` && names.includes(`${folder}/manifest.json`), names.join(', '));
	execFileSync('unzip', ['-q', '-o', zip, '-d', out]);
	const first = join(out, folder, 'slide-02.png');
	const size = ['width', 'height'].map((field) => execFileSync('vipsheader', ['-f', field, first], { encoding: 'utf8' }).trim());
	assert(size.join('x') === '1080x1350', `slide size ${size.join('x')}`);
}

function assert(condition: unknown, message: string): asserts condition {
	if (!condition) throw new Error(message);
}

await runFlows(
	'carousel',
	[
		{
			name: 'generate, draw and export a carousel with real fonts',
			async run({ page, componentPages, standIn, control }) {
				const out = process.env.CAROUSEL_FLOW_OUT ?? mkdtempSync(join(tmpdir(), 'carousel-flow-'));
				try {
					await page.goto(componentPages.carousel);
					await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
					const token = await control.token(fixtureIds.ada);
					const result = await page.evaluate(
						([api, bearer]) => (window as unknown as { carouselFlow: { generate(a: string, b: string): Promise<{ slides: number; roles: string[]; issues: string[] }> } }).carouselFlow.generate(api, bearer),
						[standIn.apiOrigin, token] as const
					);
					assert(result.roles[0] === 'cover' && result.roles.at(-1) === 'closing', `cover and closing: ${result.roles.join(', ')}`);
					const overflow = result.issues.filter((issue) => issue.startsWith('text-overflow') || issue.startsWith('font-unavailable'));
					assert(overflow.length === 0, `texts drawn with real fonts fit: ${overflow.join('; ')}`);
					const polls = (await control.requests()).filter((request) => request.path.startsWith('/api/ai/instagram/plans'));
					assert(polls.length >= 3, `the plan was polled (${polls.length} requests)`);

					const sheet = await page.evaluate(() => (window as unknown as { carouselFlow: { contactSheet(): Promise<string> } }).carouselFlow.contactSheet());
					writeFileSync(join(out, 'contact-sheet.png'), Buffer.from(sheet.split(',')[1], 'base64'));

					const [download] = await Promise.all([
						page.waitForEvent('download'),
						page.evaluate(() => (window as unknown as { carouselFlow: { exportZip(): Promise<string> } }).carouselFlow.exportZip())
					]);
					assert(download.suggestedFilename() === 'morning-at-the-harbour-instagram.zip', `file name ${download.suggestedFilename()}`);
					const zip = join(out, download.suggestedFilename());
					await download.saveAs(zip);
					assert(execFileSync('unzip', ['-t', zip], { encoding: 'utf8' }).includes('No errors detected'), 'unzip -t');
					const names = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n');
					assert(names.length === result.slides + 2 && names[0] === 'morning-at-the-harbour-instagram/slide-01.png', names.join(', '));
					execFileSync('unzip', ['-q', '-o', zip, '-d', out]);
					const first = join(out, 'morning-at-the-harbour-instagram', 'slide-02.png');
					const size = ['width', 'height'].map((field) => execFileSync('vipsheader', ['-f', field, first], { encoding: 'utf8' }).trim());
					assert(size.join('x') === '1080x1350', `slide size ${size.join('x')}`);
					console.log(`  ${result.slides} slides: ${result.roles.join(', ')}; issues: ${result.issues.length ? result.issues.join(' | ') : 'none'}`);
				} finally {
					if (!process.env.CAROUSEL_FLOW_OUT) rmSync(out, { recursive: true, force: true });
				}
			}
		},
		{
			name: 'the editor: choose photos, generate, edit with snapping, autosave, resolve a conflict, export',
			expectedConsoleErrors: ['404 (Not Found)', '409'],
			async run({ page, componentPages, standIn, control }) {
				const out = process.env.CAROUSEL_FLOW_OUT ?? mkdtempSync(join(tmpdir(), 'carousel-editor-flow-'));
				const stackId = fixtureIds.story;
				const drafts = carouselStore(standIn.state).drafts;
				const puts = async () => (await control.requests('api')).filter((entry) => entry.method === 'PUT' && entry.path.endsWith('/instagram-carousel'));
				try {
					await page.setViewportSize({ width: 1280, height: 800 });
					await page.goto(componentPages.editor);
					await page.waitForFunction(() => 'velmoraCarouselEditor' in window);
					const token = await control.token(fixtureIds.ada);
					await page.evaluate(([api, bearer, id]) => (window as unknown as EditorWindow).velmoraCarouselEditor.open(api, bearer, id), [standIn.apiOrigin, token, stackId] as const);

					// No stored carousel: the photo choice opens.
					const choice = page.getByRole('dialog', { name: 'Choose carousel images' });
					await choice.waitFor();
					assert((await page.evaluate(() => document.body.classList.contains('instagram-carousel-open'))) === true, 'the body class is set');
					await choice.getByText('Select the images for your carousel.').waitFor();
					for (const name of ['harbour.jpg', 'boats.jpg', 'rope.jpg']) await choice.getByRole('button', { name, exact: true }).click();
					await choice.getByText('3 images · ').waitFor();
					const firstTile = choice.getByRole('button', { name: /^Image 1, harbour\.jpg/ });
					await firstTile.focus();
					await page.keyboard.press('ArrowRight');
					await choice.getByRole('button', { name: /^Image 2, harbour\.jpg/ }).waitFor();
					await choice.getByText('Storytelling', { exact: true }).click();
					await choice.getByText('3 photos · AI will use every photo in this order.').waitFor();
					await shot(page, 'carousel-photo-choice');
					await choice.getByRole('button', { name: 'Continue', exact: true }).click();
					await page.getByRole('dialog', { name: 'Designing your carousel' }).waitFor();
					await shot(page, 'carousel-generating');

					// Generated through the planner (polled), saved once as version 1.
					await page.getByRole('status').filter({ hasText: /^Saved$/ }).waitFor({ timeout: 30_000 });
					const plans = (await control.requests('api')).filter((entry) => entry.path.startsWith('/api/ai/instagram/plans'));
					assert(plans.length >= 3, `the plan was polled (${plans.length} requests)`);
					const planBody = plans[0].body as { selectedMediaIds: string[] };
					assert(planBody.selectedMediaIds.join() === 'boats,harbour,rope', `the chosen order was sent: ${planBody.selectedMediaIds}`);
					assert(drafts.get(stackId)?.version === 1, 'the new carousel was saved');
					await page.getByRole('button', { name: /^1 · Cover/ }).waitFor();
					await shot(page, 'carousel-editor');

					// A text on a new empty slide, typed in place.
					// The count is taken once the autosave has stored the new slide, not before.
					const storedSlides = () => (drafts.get(stackId)?.document as { slides: unknown[] }).slides.length;
					const slidesBefore = storedSlides();
					await page.getByRole('button', { name: 'Add slide at end' }).click();
					for (let tries = 0; tries < 100 && storedSlides() === slidesBefore; tries++) await page.waitForTimeout(100);
					const slideCount = storedSlides();
					assert(slideCount === slidesBefore + 1, `the added slide was saved: ${slidesBefore} then ${slideCount}`);
					await page.getByRole('button', { name: 'Add text' }).click();
					const text = page.locator('[data-element-type="text"]').last();
					await text.dblclick();
					const field = page.getByRole('textbox', { name: 'Text' });
					await field.fill('Harbour light');
					await page.keyboard.press('Escape');
					await field.waitFor({ state: 'detached' });

					// Dragged near the slide's left edge it snaps there; with Control it does not.
					const textId = await text.getAttribute('data-element-id');
					const storedText = () => {
						const document = drafts.get(stackId)?.document as { slides: Array<{ elements: Array<{ id: string; x: number; text?: string }> }> };
						return document.slides.flatMap((slide) => slide.elements).find((element) => element.id === textId);
					};
					const scale = (await text.boundingBox())!.width / (0.6 * 1080);
					await text.click();
					await dragBy(page, text, -(0.2 * 1080 - 12) * scale, 0);
					await page.getByRole('status').filter({ hasText: /^Saved$/ }).waitFor();
					await page.waitForFunction(() => true);
					for (let tries = 0; tries < 50 && Math.abs(storedText()?.x ?? 1) > 1e-9; tries++) await page.waitForTimeout(100);
					assert(storedText()?.x === 0 && storedText()?.text === 'Harbour light', `snapped to the slide edge and saved: ${JSON.stringify(storedText())}`);
					await dragBy(page, text, 14 * scale, 0, true);
					for (let tries = 0; tries < 50 && storedText()?.x === 0; tries++) await page.waitForTimeout(100);
					assert(Math.abs((storedText()?.x ?? 0) - 14 / 1080) < 0.004, `Control turns snapping off: ${storedText()?.x}`);
					// Shift+ArrowRight moves the selection by 100 px; the autosave follows quietly.
					const before = storedText()!.x;
					await page.keyboard.press('Shift+ArrowRight');
					for (let tries = 0; tries < 50 && storedText()?.x === before; tries++) await page.waitForTimeout(100);
					assert(Math.abs(storedText()!.x - before - 100 / 1080) < 1e-9, 'nudged by 100 px and autosaved');
					assert(storedSlides() === slideCount, `the added slide was kept: ${slideCount} then ${storedSlides()}`);

					// Someone else saves meanwhile: the next save meets a conflict and asks.
					const stored = drafts.get(stackId)!;
					drafts.set(stackId, { version: stored.version + 1, document: stored.document });
					await page.keyboard.press('ArrowDown');
					const conflict = page.getByRole('dialog', { name: 'Version conflict' });
					await conflict.waitFor();
					await page.getByText('Edited elsewhere').waitFor();
					await shot(page, 'carousel-conflict');
					const putsAtConflict = (await puts()).length;
					await conflict.getByRole('button', { name: 'Keep mine' }).click();
					await conflict.waitFor({ state: 'detached' });
					await page.getByRole('status').filter({ hasText: /^Saved$/ }).waitFor();
					assert((await puts()).length === putsAtConflict + 1, 'Keep mine saves once over the other version');

					// Export: issues listed (no text overflows with real fonts), the ZIP downloaded.
					await page.getByRole('button', { name: 'Export ZIP' }).click();
					const dialog = page.getByRole('dialog', { name: 'Export ZIP' });
					const exportButton = dialog.getByRole('button', { name: /^Export( anyway)?$/ });
					await exportButton.waitFor({ timeout: 30_000 });
					const showAll = dialog.getByRole('button', { name: 'Show all' });
					if (await showAll.count()) await showAll.click();
					const issueTexts = await dialog.getByRole('list', { name: 'Issues' }).innerText().catch(() => '');
					assert(!issueTexts.includes('Text does not fit its box') && !issueTexts.includes('could not be loaded'), `texts fit: ${issueTexts}`);
					await shot(page, 'carousel-export');
					const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60_000 }), exportButton.click()]);
					await dialog.getByText('Export complete. The ZIP contains the slides and a manifest.json.').waitFor();
					assert(download.suggestedFilename() === 'morning-at-the-harbour-instagram.zip', `file name ${download.suggestedFilename()}`);
					const zip = join(out, 'editor.zip');
					await download.saveAs(zip);
					checkZip(zip, join(out, 'editor'), 'morning-at-the-harbour-instagram', slideCount);
					await dialog.getByRole('button', { name: 'Close' }).click();

					await page.getByRole('button', { name: 'Back to publish' }).click();
					await page.waitForFunction(() => (window as unknown as EditorWindow).velmoraCarouselEditor.log.closed.length === 1);
					const closed = await page.evaluate(() => (window as unknown as EditorWindow).velmoraCarouselEditor.log.closed[0]);
					assert(closed.prepared === true, 'closing reports a prepared carousel');
				} finally {
					if (!process.env.CAROUSEL_FLOW_OUT) rmSync(out, { recursive: true, force: true });
				}
			}
		},
		{
			name: 'the editor: a direct layout, a failed save on closing offers retry, the stored carousel reopens',
			expectedConsoleErrors: ['404 (Not Found)', '500 (Internal Server Error)'],
			async run({ page, componentPages, standIn, control }) {
				const stackId = fixtureIds.story;
				const drafts = carouselStore(standIn.state).drafts;
				await page.setViewportSize({ width: 1280, height: 800 });
				await page.goto(componentPages.editor);
				await page.waitForFunction(() => 'velmoraCarouselEditor' in window);
				const token = await control.token(fixtureIds.ada);
				const open = () => page.evaluate(([api, bearer, id]) => (window as unknown as EditorWindow).velmoraCarouselEditor.open(api, bearer, id), [standIn.apiOrigin, token, stackId] as const);
				await open();

				const choice = page.getByRole('dialog', { name: 'Choose carousel images' });
				await choice.getByLabel('Arrangement').selectOption('per-slide');
				for (const name of ['harbour.jpg', 'quay.jpg']) await choice.getByRole('button', { name, exact: true }).click();
				await choice.getByText('2 images · 2 of 20 slides').waitFor();
				await choice.getByRole('button', { name: 'Continue', exact: true }).click();
				await page.getByRole('button', { name: /^2 · Image/ }).waitFor();
				await page.getByRole('status').filter({ hasText: /^Saved$/ }).waitFor();
				assert(drafts.get(stackId)?.version === 1, 'the direct layout was saved at once');
				assert(await page.getByRole('button', { name: 'Rebuild from images' }).isVisible(), 'images-only mode rebuilds from images');

				await page.getByRole('button', { name: 'Add image' }).click();
				const picker = page.getByRole('dialog', { name: 'Add image' });
				await picker.getByText('Not yet used').waitFor();
				await picker.getByText('×1').first().waitFor();
				await shot(page, 'carousel-image-picker');
				await page.keyboard.press('Escape');
				await picker.waitFor({ state: 'detached' });

				await page.getByRole('button', { name: 'Carousel settings' }).click();
				await page.getByRole('dialog', { name: 'Carousel settings' }).getByText('Choose a headline and body font for this carousel.').waitFor();
				await shot(page, 'carousel-settings');
				await page.getByRole('button', { name: 'Carousel settings' }).click();

				// Every save fails: an export stops and says why, and closing keeps the editor and
				// offers retry or discard.
				await control.failNext({ method: 'PUT', pathPattern: '/instagram-carousel$', status: 500, body: { error: { message: 'Disk full' } }, times: 0 });
				await page.getByRole('button', { name: 'Add text' }).click();
				await page.getByRole('button', { name: 'Export ZIP' }).click();
				const exporting = page.getByRole('dialog', { name: 'Export ZIP' });
				await exporting.getByText('The carousel could not be saved, so it was not exported: Disk full').waitFor();
				assert((await exporting.getByRole('button', { name: /^Export/ }).count()) === 0, 'no export after a failed save');
				await shot(page, 'carousel-export-unsaved');
				await exporting.getByRole('button', { name: 'Close' }).click();
				await page.getByRole('button', { name: 'Back to publish' }).click();
				const unsaved = page.getByRole('dialog', { name: 'Unsaved changes' });
				await unsaved.waitFor();
				await unsaved.getByText('Disk full').waitFor();
				await shot(page, 'carousel-unsaved');
				assert((await page.evaluate(() => (window as unknown as EditorWindow).velmoraCarouselEditor.log.closed.length)) === 0, 'not closed');
				await control.clearFailures();
				await unsaved.getByRole('button', { name: 'Retry save' }).click();
				await page.waitForFunction(() => (window as unknown as EditorWindow).velmoraCarouselEditor.log.closed.length === 1);
				const texts = (drafts.get(stackId)?.document as { slides: Array<{ elements: Array<{ type: string; text?: string }> }> }).slides.flatMap((slide) => slide.elements).filter((element) => element.type === 'text');
				assert(texts.length === 1 && texts[0].text === 'Untitled', 'the edit reached the service');

				// Reopened, the stored carousel opens straight in the editor.
				await open();
				await page.getByRole('button', { name: /^2 · Image/ }).waitFor();
				assert((await page.getByRole('dialog', { name: 'Choose carousel images' }).count()) === 0, 'no photo choice for a stored carousel');
				await page.locator('[data-element-type="text"]').waitFor();
			}
		}
	],
	{ componentHarnesses: { carousel: entry, editor: editorEntry } }
);
