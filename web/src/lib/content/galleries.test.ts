import { describe, expect, it } from 'vitest';
import { gallerySettingsOf, isCollapsibleTextSection, isStripEligible, kineticGalleryLayoutOf, loopIntervalLabels, mediaAspectRatio, usesStripLayout } from './galleries';
import type { Block, Slot } from './content-types';

const gallery = (properties: Slot['properties'] = {}): Slot => ({ id: 'g', type: 'gallery', sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text: '', properties, slots: [] });
const grid = (slots: Slot[], type: Block['type'] = 'grid') => ({ type, slots }) as Pick<Block, 'type' | 'slots'>;

describe('gallery settings', () => {
	it('fills defaults', () => {
		expect(gallerySettingsOf(gallery())).toEqual({ previewLayout: 'single', autoScroll: 'no', imageAlignment: 'top', openable: 'no', scrollable: 'no', automaticSwitch: 'none', loopIntervalMs: 800, navigation: 'swipeable' });
	});

	it('derives openable from the older lightbox mode and switching from scrollable', () => {
		expect(gallerySettingsOf(gallery({ mode: 'lightbox', scrollable: 'yes' }))).toMatchObject({ openable: 'yes', automaticSwitch: 'scroll' });
		expect(gallerySettingsOf(gallery({ mode: 'lightbox', openable: 'no' })).openable).toBe('no');
	});

	it('reads a stored interval as text or number and ignores an unknown one', () => {
		expect(gallerySettingsOf(gallery({ loopIntervalMs: '1200' })).loopIntervalMs).toBe(1200);
		expect(gallerySettingsOf(gallery({ loopIntervalMs: 1000 })).loopIntervalMs).toBe(800);
		expect(loopIntervalLabels[2000]).toBe('2 seconds · Slow');
	});

	it('allows the strip only for the only slot of a grid block', () => {
		const strip = gallery({ previewLayout: 'strip' });
		expect(isStripEligible(strip, grid([strip]))).toBe(true);
		expect(usesStripLayout(strip, grid([strip, gallery()]))).toBe(false);
		expect(usesStripLayout(strip, grid([strip], 'hero'))).toBe(false);
	});

	it('reads aspect ratios from metadata, falling back to 4/3', () => {
		expect(mediaAspectRatio({ meta: { width: 600, height: 300 }, width: 1, height: 1 })).toBe(2);
		expect(mediaAspectRatio({ width: 0, height: 10 })).toBeCloseTo(4 / 3);
	});

	it('reads the kinetic layout and collapsible sections', () => {
		expect(kineticGalleryLayoutOf({ properties: { layout: 'strip-top' } })).toBe('strip-top');
		expect(kineticGalleryLayoutOf({ properties: { layout: 'grid' } })).toBe('scatter');
		expect(isCollapsibleTextSection({ type: 'page-text-section', properties: { collapsible: 'true' } })).toBe(true);
	});
});
