// Browser flow of the carousel: generation through the stand-in's planner (polled), composed
// with canvas measuring and real fonts, drawn slide by slide, exported as a ZIP that the
// flow catches as a download and checks with unzip and vips. Set CAROUSEL_FLOW_OUT to a
// folder to keep the contact sheet and the ZIP for a look.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { runFlows } from './support/flow-runner';
import { serveLocalWebFonts } from './support/web-fonts';
import { fixtureIds } from '../../stand-in/state';

const entry = join(import.meta.dirname, 'carousel', 'render-entry.ts');

function assert(condition: unknown, message: string): asserts condition {
	if (!condition) throw new Error(message);
}

await runFlows(
	'carousel',
	[
		{
			name: 'generate, draw and export a carousel with real fonts',
			async run({ page, context, componentPages, standIn, control }) {
				await serveLocalWebFonts(context);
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
		}
	],
	{ componentHarnesses: { carousel: entry } }
);
