import { describe, expect, it } from 'vitest';
import { newBlock } from './blocks';
import type { Slot } from './content-types';
import {
	createBlockFromPreset,
	findPreset,
	footerStyleOf,
	layoutPresets,
	pageSectionPresets,
	presetsForLayout,
	readFooterSettings,
	specialBlockPresets,
	storyBlockPresets,
	storyIndexProperties,
	storyIndexSettingsOf,
	type Preset
} from './presets';

function depthFirst(slots: Slot[]): Slot[] {
	return slots.flatMap((slot) => [slot, ...depthFirst(slot.slots)]);
}

const everyLayoutPreset = Object.entries(layoutPresets).flatMap(([layout, entry]) =>
	entry.presets.map((preset) => [layout, preset.name, preset] as [string, string, Preset])
);

describe('createBlockFromPreset', () => {
	it.each([...everyLayoutPreset, ...specialBlockPresets.map((preset) => ['special', preset.name, preset] as [string, string, Preset])])(
		'%s: %s builds its slots with distinct ids',
		(_layout, _name, preset) => {
			const block = createBlockFromPreset(preset.type, preset);
			const slots = depthFirst(block.slots);
			expect(slots).toHaveLength(preset.slotCount);
			const ids = [block.id, ...slots.map((slot) => slot.id)];
			expect(new Set(ids).size).toBe(ids.length);
			expect(block.presetName).toBe(preset.name);
			expect(block.composition).toEqual(preset.composition);
			expect(block.composition).not.toBe(preset.composition);
		}
	);

	it('takes the given ids in order and names slots after the composition', () => {
		const preset = findPreset('page-text-section', 'page')!;
		const block = createBlockFromPreset(preset.type, preset, { blockId: 'block-0001', slotIds: ['slot-a01', 'slot-b01'] });
		expect(block.id).toBe('block-0001');
		expect(block.slots.map((slot) => [slot.id, slot.name, slot.type, slot.sorting, slot.level])).toEqual([
			['slot-a01', 'headline', 'empty', 0, 0],
			['slot-b01', 'text', 'empty', 1, 0]
		]);
	});

	it('builds initial slots depth first with their types, properties and levels', () => {
		const preset: Preset = {
			name: 'nested',
			type: 'grid',
			slotCount: 3,
			initialSlots: [{ name: 'gallery', type: 'gallery', properties: { look: 'strip' }, slots: [{ name: 'image', type: 'media' }] }, { name: 'text', type: 'text' }],
			composition: { gridColumnStart: 1, gridColumnEnd: 13, slots: [] },
			compositionM: { gridColumnStart: 1, gridColumnEnd: 13, slots: [] },
			wizard: false
		};
		const block = createBlockFromPreset('grid', preset, { slotIds: ['id-one', 'id-two', 'id-three'] });
		expect(depthFirst(block.slots).map((slot) => [slot.id, slot.type, slot.level])).toEqual([
			['id-one', 'gallery', 0],
			['id-two', 'media', 1],
			['id-three', 'text', 0]
		]);
		expect(block.slots[0].properties).toEqual({ look: 'strip' });
		expect(block.slots[0].properties).not.toBe(preset.initialSlots![0].properties);
	});

	it('refuses a preset whose templates do not add up to its slot count', () => {
		const preset = { ...findPreset('page-grid-image-text-section', 'page')!, slotCount: 3 };
		expect(() => createBlockFromPreset('grid', preset)).toThrow('Preset page-grid-image-text-section has an invalid slotCount');
	});

	it('builds the call-to-action section with two slots beside three entries', () => {
		const preset = findPreset('page-cta-section', 'page')!;
		const block = createBlockFromPreset(preset.type, preset);
		expect(block.slots.map((slot) => slot.name)).toEqual(['image', 'headline']);
		expect(block.composition.slots).toHaveLength(3);
	});
});

describe('preset lookup', () => {
	it('finds page sections only on pages', () => {
		expect(findPreset('page-hero-section', 'story')).toBeNull();
		expect(findPreset('page-hero-section', 'page')?.type).toBe('page-hero-section');
		expect(findPreset('wide', 'page')?.name).toBe('wide');
		expect(findPreset('subscribe', 'story')).toBeNull();
	});

	it.each([
		['issue', storyBlockPresets.length],
		['newsletter', storyBlockPresets.length],
		['page', pageSectionPresets.length],
		['print-zine', 0],
		['journal', 0],
		['zine', 0],
		['something-new', storyBlockPresets.length]
	])('offers %s its presets', (layout, count) => {
		expect(presetsForLayout(layout).presets).toHaveLength(count);
	});

	it('lists page sections in table order and cycles story presets', () => {
		expect(presetsForLayout('page').presetOrder[0]).toBe('page-hero-section');
		expect(presetsForLayout('moment').presetOrder).toEqual(['wide', 'wide-full-width', 'wide-left', 'wide-right', 'wide-left', 'wide-right', 'wide-full-width', 'wide']);
		for (const name of presetsForLayout('issue').presetOrder) expect(findPreset(name, 'story')).not.toBeNull();
	});
});

describe('footer and story index settings', () => {
	it('maps preset names to footer styles', () => {
		expect(['page-footer-section', 'page-footer-section-studio', 'page-footer-section-minimal', 'custom'].map(footerStyleOf)).toEqual([
			'classic',
			'studio',
			'minimal',
			'classic'
		]);
		expect(readFooterSettings({ style: 'studio', headline: 'Hi' })).toEqual({ footerStyle: 'studio', headline: 'Hi' });
		expect(readFooterSettings({ style: 'loud' })).toBeNull();
	});

	it('round-trips story index settings through properties', () => {
		const settings = { spaceId: 'space-1', featuredOnly: true };
		expect(storyIndexSettingsOf(newBlock({ type: 'page-featured-content-section', properties: storyIndexProperties(settings) }))).toEqual(settings);
		expect(storyIndexSettingsOf(newBlock({ type: 'page-featured-content-section' }))).toEqual({ spaceId: '', featuredOnly: false });
	});
});
