import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { buildCaptions, exportCarousel, exportFolderName, sourceFor, type ExportPlatform, type ExportProgress } from './export';
import { endBranding } from './draw';
import { emptyCarousel, type CarouselDocument, type CarouselMedia } from './document';
import { layoutFromImages } from './sources';
import { FixedMetricsContext, testFamilies } from './testing/fixed-metrics';
import { RasterContext, solidImage } from './testing/raster';

const folder = mkdtempSync(join(tmpdir(), 'carousel-export-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

// A wide red photo (1.875 slides in the strip) and a blue one exactly one slide wide.
const media = new Map<string, CarouselMedia>([
	['red', { id: 'red', width: 1500, height: 1000, url: 'http://photos/red.png', srcset: [{ width: 600, url: 'http://photos/c0392b-600' }, { width: 4000, url: 'http://photos/c0392b-4000' }] }],
	['blue', { id: 'blue', width: 800, height: 1000, url: 'http://photos/1d3557.png' }]
]);

function fixtureDocument(): CarouselDocument {
	const { document } = layoutFromImages([media.get('red')!, media.get('blue')!], 'continuous');
	document.slides[2].elements.push({
		id: 'caption', type: 'text', text: 'The end of the quay', x: 0.1, y: 0.1, width: 0.8, height: 0.2, rotation: 0, zIndex: 9,
		style: { fontFamily: 'editorial-serif', fontWeight: 400, fontStyle: 'normal', fontSize: 56, lineHeight: 1.25, textAlign: 'left', color: 'paper', padding: 16 }
	});
	document.slides[1].metadata = { altText: 'Blue boats at the quay' };
	document.showEndBranding = false;
	document.editorial = { angle: 'Harbour light', beats: [] };
	return document;
}

function platform(saved: string[], loads: string[]): ExportPlatform {
	return {
		prepare: async () => ({ fonts: {}, context: new FixedMetricsContext() }),
		loadImage: async (url) => {
			loads.push(url);
			const hex = /([0-9a-f]{6})/.exec(url)![1];
			return solidImage(`#${hex}`, 100, 100);
		},
		renderPng: async (draw) => {
			const raster = new RasterContext(1080, 1350);
			draw(raster);
			return raster.png();
		},
		save: (bytes, fileName) => {
			const path = join(folder, fileName);
			writeFileSync(path, bytes);
			saved.push(path);
		},
		now: () => new Date('2026-05-01T12:00:00Z')
	};
}

const probes = [
	{ slide: 1, x: 540, y: 675, rgb: [0xc0, 0x39, 0x2b] },
	{ slide: 2, x: 900, y: 675, rgb: [0xc0, 0x39, 0x2b] },
	{ slide: 2, x: 1000, y: 675, rgb: [0x1d, 0x35, 0x57] },
	{ slide: 3, x: 800, y: 675, rgb: [0x1d, 0x35, 0x57] },
	{ slide: 3, x: 1000, y: 675, rgb: [0xf6, 0xf3, 0xec] }
];

// An independent PNG reader (8-bit RGB or RGBA, every filter type) and archive reader.
const pythonReader = `
import json, struct, sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
probes = json.loads(sys.argv[2])
folder = "elan-vital-instagram/"
def decode(data):
    assert data[:8] == b"\\x89PNG\\r\\n\\x1a\\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = {2: 3, 6: 4}[color]
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in (range(stride) if f else ()):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows, bpp
slides = [decode(z.read(folder + "slide-0%d.png" % n)) for n in (1, 2, 3)]
pixels = [list(slides[p["slide"] - 1][2][p["y"]][p["x"] * slides[p["slide"] - 1][3]:p["x"] * slides[p["slide"] - 1][3] + 3]) for p in probes]
print(json.dumps({"manifest": json.loads(z.read(folder + "manifest.json")), "captions": z.read(folder + "captions.txt").decode(),
                  "sizes": [[w, h] for w, h, _, _ in slides], "pixels": pixels}))
`;

describe('exportCarousel', () => {
	it('writes a ZIP that independent readers accept, with slides, manifest and captions', async () => {
		const saved: string[] = [];
		const loads: string[] = [];
		const progress: ExportProgress[] = [];
		await exportCarousel({ document: fixtureDocument(), mediaMap: media, storyId: 'story-1', storyTitle: 'Élan Vital!', fontFamilies: testFamilies, platform: platform(saved, loads), onprogress: (p) => progress.push(p) });
		const zip = saved[0];
		expect(zip.endsWith('elan-vital-instagram.zip')).toBe(true);
		expect(execFileSync('unzip', ['-t', zip], { encoding: 'utf8' })).toContain('No errors detected');
		const names = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n');
		expect(names).toEqual(['slide-01', 'slide-02', 'slide-03'].map((n) => `elan-vital-instagram/${n}.png`).concat(['elan-vital-instagram/manifest.json', 'elan-vital-instagram/captions.txt']));

		// Python reads the archive on its own: zipfile for the entries, zlib for the PNG pixels.
		const read = execFileSync('python3', ['-c', pythonReader, zip, JSON.stringify(probes)], { encoding: 'utf8' });
		const { manifest, captions, sizes, pixels } = JSON.parse(read);
		expect(Object.keys(manifest)).toEqual(['storyId', 'exportedAt', 'width', 'height', 'aspectRatio', 'slides', 'editorialAngle', 'composition', 'content']);
		expect(manifest).toMatchObject({ storyId: 'story-1', exportedAt: '2026-05-01T12:00:00.000Z', width: 1080, height: 1350, aspectRatio: '4:5', editorialAngle: 'Harbour light' });
		expect(manifest.content.map((slide: { mediaIds: string[] }) => slide.mediaIds)).toEqual([['red'], ['red', 'blue'], ['blue']]);
		expect(manifest.content[1]).toMatchObject({ altText: 'Blue boats at the quay', captionNote: null, text: [] });
		expect(captions).toBe('Slide 1\n\nSlide 2\nAlt text: Blue boats at the quay\n\nSlide 3\nThe end of the quay');
		expect(sizes).toEqual([[1080, 1350], [1080, 1350], [1080, 1350]]);
		// The red photo runs 2025 px from the strip's start; blue takes the next 1080 px.
		expect(pixels).toEqual(probes.map((probe) => probe.rgb));

		// The red photo is the smallest rendition at least as wide as it is drawn (2025 px).
		expect(loads).toEqual(['http://photos/c0392b-4000', 'http://photos/1d3557.png']);
		expect(progress.map((p) => p.phase)).toEqual(['rendering', 'rendering', 'rendering', 'zipping', 'saving']);

	}, 90_000);

	it.each([
		{ name: 'missing media', change: (d: CarouselDocument) => { (d.slides[0].elements[0] as { mediaId: string }).mediaId = 'gone'; }, fonts: {}, message: 'Resolve export issues first: missing-media' },
		{ name: 'an unloaded font', change: () => {}, fonts: { 'Test Serif': false }, message: 'Resolve export issues first: font-unavailable' }
	])('refuses $name', async ({ change, fonts, message }) => {
		const document = fixtureDocument();
		change(document);
		const failing = { ...platform([], []), prepare: async () => ({ fonts: fonts as Record<string, boolean>, context: new FixedMetricsContext() }) };
		await expect(exportCarousel({ document, mediaMap: media, storyId: 's', storyTitle: 't', fontFamilies: testFamilies, platform: failing })).rejects.toThrow(message);
	});

	it('stops when cancelled and reports a failed encoding', async () => {
		const controller = new AbortController();
		const cancelling = { ...platform([], []), loadImage: async (url: string) => (controller.abort(), solidImage(`#${/([0-9a-f]{6})/.exec(url)![1]}`, 1, 1)) };
		await expect(exportCarousel({ document: fixtureDocument(), mediaMap: media, storyId: 's', storyTitle: 't', fontFamilies: testFamilies, platform: cancelling, signal: controller.signal })).rejects.toThrow('Export cancelled');
		const broken = { ...platform([], []), renderPng: async () => { throw new Error('toBlob gave null'); } };
		await expect(exportCarousel({ document: fixtureDocument(), mediaMap: media, storyId: 's', storyTitle: 't', fontFamilies: testFamilies, platform: broken })).rejects.toThrow('PNG encoding failed');
	});
});

describe('export names and texts', () => {
	it.each([
		['Élan Vital!', 'elan-vital-instagram'],
		['   ', 'instagram-carousel-instagram'],
		['日本語', 'instagram-carousel-instagram'],
		[`${'a'.repeat(59)} b`, `${'a'.repeat(59)}-instagram`],
		['Crème brûlée & co.', 'creme-brulee-co-instagram']
	])('%s → %s', (title, name) => {
		expect(exportFolderName(title)).toBe(name);
	});

	it('a slide without texts or alt text has only its slide line', () => {
		expect(buildCaptions(emptyCarousel())).toBe('Slide 1');
	});

	it.each([
		{ width: 500, url: 'a600' },
		{ width: 601, url: 'a4000' },
		{ width: 9000, url: 'a4000' }
	])('picks $url for a photo drawn $width px wide', ({ width, url }) => {
		expect(sourceFor({ id: 'a', width: 1, height: 1, srcset: [{ width: 4000, url: 'a4000' }, { width: 600, url: 'a600' }] }, width)).toBe(url);
	});
});

describe('endBranding', () => {
	const withElementEndingAt = (right: number): CarouselDocument => {
		const document = emptyCarousel();
		document.slides[0].elements.push({ id: 'i', type: 'image', mediaId: 'm', x: 0, y: 0, width: right / 1080, height: 0.5, rotation: 0, zIndex: 0, fit: 'cover', crop: { x: 0, y: 0, scale: 1 }, opacity: 1 });
		return document;
	};
	it.each([
		{ right: 1079.5, panel: false, logo: false },
		{ right: 1079, panel: true, logo: false },
		{ right: 1080 - 48, panel: true, logo: true },
		{ right: 1080 - 47.9, panel: true, logo: false },
		{ right: 400, panel: true, logo: true }
	])('an element ending at $right px: panel $panel, logo $logo', ({ right, panel, logo }) => {
		const branding = endBranding(withElementEndingAt(right));
		expect(branding !== null).toBe(panel);
		expect(branding?.drawLogo ?? false).toBe(logo);
	});
	it('sizes the logo from the free width', () => {
		expect(endBranding(withElementEndingAt(400))).toMatchObject({ width: 680, margin: 54, logoSize: 144 });
		expect(endBranding(withElementEndingAt(1080 - 48))).toMatchObject({ margin: 12, logoSize: 24 });
	});
});
