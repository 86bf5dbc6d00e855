// The assembled PDFs are read back with poppler and qpdf, never with the library that
// wrote them, so a mistake in how pdf-lib is used cannot hide behind its own reader.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { canvasSizeOf } from './zine-print';
import { paperFormat } from './page-layouts';
import { assembleZinePdf, foldingGuidePdf, pdfPageGroups } from './zine-pdf';
import { zine } from './zine-fixtures.test-support';

const folder = mkdtempSync(join(tmpdir(), 'zine-pdf-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const colours: [number, number, number][] = [
	[230, 20, 20],
	[20, 170, 20],
	[20, 20, 230],
	[250, 200, 0],
	[200, 0, 200],
	[0, 200, 200],
	[120, 60, 0],
	[255, 255, 255]
];

/** A solid JPEG made by vips. */
function solidJpeg(name: string, width: number, height: number, [r, g, b]: [number, number, number]): Uint8Array {
	const black = join(folder, `${name}.v`);
	const out = join(folder, `${name}.jpg`);
	execFileSync('vips', ['black', black, String(width), String(height), '--bands', '3']);
	execFileSync('vips', ['linear', black, out, '0 0 0', `${r} ${g} ${b}`, '--uchar']);
	return new Uint8Array(readFileSync(out));
}

function save(name: string, bytes: Uint8Array): string {
	const path = join(folder, name);
	writeFileSync(path, bytes);
	return path;
}

const run = (command: string, ...args: string[]) => execFileSync(command, args, { encoding: 'latin1' });

function pdfInfo(path: string): { pages: number; sizes: string[]; title: string; creator: string } {
	const text = run('pdfinfo', '-f', '1', '-l', '100', path);
	return {
		pages: Number(/^Pages:\s+(\d+)/m.exec(text)?.[1]),
		sizes: [...text.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((match) => `${Number(match[1]).toFixed(2)} x ${Number(match[2]).toFixed(2)}`),
		title: /^Title:\s+(.*)$/m.exec(text)?.[1] ?? '',
		creator: /^Creator:\s+(.*)$/m.exec(text)?.[1] ?? ''
	};
}

/** The zine page (from 1) whose colour is nearest to the pixel at the fraction of a rendered PDF page. */
function pageAt(ppm: Buffer, fx: number, fy: number): number {
	const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 40))!;
	const [width, height] = [Number(header[1]), Number(header[2])];
	const offset = header[0].length + 3 * (Math.floor(fy * height) * width + Math.floor(fx * width));
	const pixel = [ppm[offset], ppm[offset + 1], ppm[offset + 2]];
	const distance = (colour: number[]) => colour.reduce((sum, value, index) => sum + (value - pixel[index]) ** 2, 0);
	return colours.map(distance).reduce((best, value, index, all) => (value < all[best] ? index : best), 0) + 1;
}

describe('zine PDFs', { timeout: 60_000 }, () => {
	const small: Uint8Array[] = [];
	// vips and poppler are outside processes; on a loaded machine they take their time.
	beforeAll(() => {
		colours.forEach((colour, index) => small.push(solidJpeg(`page-${index}`, 60, 85, colour)));
	}, 60_000);

	it('prints an 8-page booklet on four landscape A4 sides that fold into reading order', async () => {
		const asked: number[] = [];
		const progress: number[] = [];
		let inFlight = 0;
		let mostInFlight = 0;
		const bytes = await assembleZinePdf({
			document: zine(8),
			title: 'Harbour / Light',
			mode: 'booklet',
			renderPage: async (index) => {
				inFlight++;
				mostInFlight = Math.max(mostInFlight, inFlight);
				asked.push(index);
				await new Promise((resolve) => setTimeout(resolve, 1));
				inFlight--;
				return small[index];
			},
			onProgress: (fraction) => progress.push(fraction)
		});
		expect(asked).toEqual([7, 0, 1, 6, 5, 2, 3, 4]);
		expect(mostInFlight).toBe(1);
		expect(progress).toEqual([0.25, 0.5, 0.75, 1]);

		const path = save('booklet.pdf', bytes);
		const info = pdfInfo(path);
		expect(info).toMatchObject({ pages: 4, title: 'Harbour / Light', creator: 'Velmora' });
		expect(info.sizes).toEqual(Array(4).fill('841.89 x 595.28'));

		run('pdftoppm', '-r', '20', path, join(folder, 'sheet'));
		const sides = [1, 2, 3, 4].map((side) => {
			const ppm = readFileSync(join(folder, `sheet-${side}.ppm`));
			return [pageAt(ppm, 0.25, 0.5), pageAt(ppm, 0.75, 0.5)];
		});
		expect(sides).toEqual([
			[8, 1],
			[2, 7],
			[6, 3],
			[4, 5]
		]);

		const objects = run('qpdf', '--qdf', '--object-streams=disable', path, '-');
		expect(objects).toContain('/PrintScaling /None');
		expect(objects).toContain('/Duplex /DuplexFlipShortEdge');
	});

	it('gives a reading copy one page per PDF page, in order, without duplex', async () => {
		const bytes = await assembleZinePdf({ document: zine(8), title: 'Reading', mode: 'reader', renderPage: async (index) => small[index], yieldBetweenPages: async () => {} });
		const path = save('reader.pdf', bytes);
		const info = pdfInfo(path);
		expect(info.pages).toBe(8);
		expect(info.sizes).toEqual(Array(8).fill('420.94 x 595.28'));
		run('pdftoppm', '-r', '20', path, join(folder, 'reader'));
		const pages = [1, 2, 3, 4, 5, 6, 7, 8].map((page) => pageAt(readFileSync(join(folder, `reader-${page}.ppm`)), 0.5, 0.5));
		expect(pages).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
		const objects = run('qpdf', '--qdf', '--object-streams=disable', path, '-');
		expect(objects).toContain('/PrintScaling /None');
		expect(objects).not.toContain('/Duplex');
	});

	it.each([
		[300, '1754', '2480'],
		[150, '877', '1240']
	])('embeds A4 pages rendered at %i dpi at that resolution', async (dpi, width, height) => {
		const size = canvasSizeOf(paperFormat({ paper: 'a4' }), dpi);
		expect([String(size.width), String(size.height)]).toEqual([width, height]);
		const page = solidJpeg(`big-${dpi}`, size.width, size.height, colours[3]);
		const path = save(`dpi-${dpi}.pdf`, await assembleZinePdf({ document: zine(4), title: 't', mode: 'booklet', renderPage: async () => page, yieldBetweenPages: async () => {} }));
		const rows = run('pdfimages', '-list', path).split('\n').slice(2).filter(Boolean).map((row) => row.trim().split(/\s+/));
		expect(rows).toHaveLength(4);
		for (const row of rows) {
			expect(row.slice(3, 5)).toEqual([width, height]);
			expect(Math.round(Number(row[12]))).toBe(dpi);
		}
	});

	it('fails with the renderer’s error and refuses an invalid document before rendering', async () => {
		await expect(
			assembleZinePdf({ document: zine(8), title: 't', mode: 'booklet', renderPage: async (index) => {
				if (index === 6) throw new Error('Text on page 7 does not fit. Shorten it or reduce the font size.');
				return small[index];
			} })
		).rejects.toThrow('Text on page 7 does not fit.');
		let asked = 0;
		await expect(assembleZinePdf({ document: zine(6), title: 't', mode: 'reader', renderPage: async () => (asked++, small[0]) })).rejects.toThrow('A booklet needs a multiple of four pages');
		expect(asked).toBe(0);
	});

	it.each(['booklet', 'reader'] as const)('writes a folding guide with the sheet table (%s)', async (mode) => {
		const path = save(`guide-${mode}.pdf`, await foldingGuidePdf(zine(12, { paper: 'letter' }), mode, 'Guide'));
		expect(pdfInfo(path)).toMatchObject({ pages: 1, sizes: ['595.28 x 841.89'] });
		const text = run('pdftotext', '-layout', path, '-');
		expect(text).toContain('VELMORA / PRINT ZINE');
		expect(text).toContain('12 pages / 3 sheets / US Letter paper');
		expect(text).toContain('Finished page: 139.7 x 215.9 mm');
		expect(text).toMatch(/Sheet\s+Front \(left \/ right\)\s+Back \(left \/ right\)/);
		expect(text).toMatch(/^\s*1\s+12 ?\/ ?1\s+2 ?\/ ?11\s*$/m);
		expect(text).toMatch(/^\s*3\s+8 ?\/ ?5\s+6 ?\/ ?7\s*$/m);
		expect(text.includes('This reading copy is sequential.')).toBe(mode === 'reader');
	});

	it('groups zine pages per PDF page', () => {
		expect(pdfPageGroups(4, 'booklet')).toEqual([[3, 0], [1, 2]]);
		expect(pdfPageGroups(4, 'reader')).toEqual([[0], [1], [2], [3]]);
	});
});
