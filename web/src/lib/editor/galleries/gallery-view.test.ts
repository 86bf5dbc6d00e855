import { describe, expect, it } from 'vitest';
import {
	autoScrollStep,
	defaultLayerColours,
	hoverIndex,
	layerColoursOf,
	mayPlay,
	measureStrip,
	scrollIndex,
	stripCounter,
	stripLayoutChanged,
	wheelTrackDelta,
	type PlaybackConditions,
	type WheelInput
} from './gallery-view';

describe('strip counter', () => {
	it.each([
		['an empty strip', 0, 0, '00 / 00'],
		['the first of three', 0, 3, '01 / 03'],
		['the last of three', 2, 3, '03 / 03'],
		['ten items keep two digits', 9, 10, '10 / 10'],
		['the first of twelve', 0, 12, '001 / 012'],
		['a loop copy maps back onto its photo', 14, 12, '003 / 012'],
		['a negative index after looping backwards', -1, 3, '03 / 03']
	])('%s', (_, relative, count, text) => {
		expect(stripCounter(relative, count)).toBe(text);
	});
});

describe('strip layout', () => {
	// A 1000 px track has an 18 px gap; items of 320, 320 and 325 px take 1001 px.
	it.each([
		['one pixel over the track does not overflow', 1000, [320, 320, 325], false, false],
		['over the track by more than one pixel overflows and needs copies', 1000, [320, 320, 326], true, true],
		['a single wide item never overflows', 1000, [1500], false, false],
		// track + widest + gap = 1518 px
		['content a pixel under track + widest + gap needs copies', 1000, [500, 500, 481], true, true],
		['content at track + widest + gap needs none', 1000, [500, 500, 482], true, false],
		['content a pixel past needs none', 1000, [500, 500, 483], true, false]
	])('%s', (_, track, widths, overflow, needsCopies) => {
		const layout = measureStrip(track, widths);
		expect(layout.overflow).toBe(overflow);
		expect(layout.needsCopies).toBe(needsCopies);
	});

	it.each([
		[300, 12],
		[1000, 18],
		[2000, 24]
	])('the gap for a %i px track is %i px', (track, gap) => {
		expect(measureStrip(track, []).gap).toBeCloseTo(gap);
	});

	it('changes only past half a pixel', () => {
		const before = measureStrip(1000, [300, 400]);
		expect(stripLayoutChanged(before, measureStrip(1000.4, [300.5, 399.6]))).toBe(false);
		expect(stripLayoutChanged(before, measureStrip(1000, [300, 400.6]))).toBe(true);
		expect(stripLayoutChanged(before, measureStrip(1000, [300, 400, 10]))).toBe(true);
		expect(stripLayoutChanged(null, before)).toBe(true);
	});
});

describe('wheel', () => {
	const wheel = (fields: Partial<WheelInput>): WheelInput => ({ deltaX: 0, deltaY: 0, deltaMode: 0, ctrlKey: false, shiftKey: false, ...fields });
	it.each([
		['horizontal pixels move the track', wheel({ deltaX: 100, deltaY: 20 }), true, 0.1],
		['Ctrl is left to the browser', wheel({ deltaX: 100, ctrlKey: true }), true, null],
		['vertical without Shift scrolls the page', wheel({ deltaY: 100 }), true, null],
		['Shift turns a vertical wheel sideways', wheel({ deltaY: 100, shiftKey: true }), true, 0.1],
		['lines count 16 pixels', wheel({ deltaX: 3, deltaMode: 1 }), true, 0.048],
		['a page is the slider width', wheel({ deltaX: -1, deltaMode: 2 }), true, -1],
		['a strip that fits ignores the wheel', wheel({ deltaX: 100 }), false, null],
		['a tie between axes is not horizontal', wheel({ deltaX: 50, deltaY: 50 }), true, null]
	])('%s', (_, event, overflow, expected) => {
		const delta = wheelTrackDelta(event, 1000, overflow);
		if (expected === null) expect(delta).toBeNull();
		else expect(delta).toBeCloseTo(expected);
	});

	it('auto-scroll advances by elapsed time, at most 50 ms a frame', () => {
		expect(autoScrollStep(16, 1000)).toBeCloseTo((16 * 0.024) / 1000);
		expect(autoScrollStep(5000, 1000)).toBeCloseTo((50 * 0.024) / 1000);
		expect(autoScrollStep(16, 0)).toBe(0);
	});
});

describe('playback conditions', () => {
	const free: PlaybackConditions = { inView: true, paused: false, pageVisible: true, reducedMotion: false, hovered: false, focused: false };
	it.each([
		['runs when in view and left alone', {}, true],
		['stops off screen', { inView: false }, false],
		['stops while paused by a layer', { paused: true }, false],
		['stops in a hidden tab', { pageVisible: false }, false],
		['stops under reduced motion', { reducedMotion: true }, false],
		['stops while hovered', { hovered: true }, false],
		['stops while it holds the focus', { focused: true }, false]
	])('%s', (_, change, expected) => {
		expect(mayPlay({ ...free, ...change })).toBe(expected);
	});
});

describe('photo index from pointer and scroll', () => {
	it.each([
		[0, 4, 0],
		[0.249, 4, 0],
		[0.25, 4, 1],
		[0.999, 4, 3],
		[1, 4, 3],
		[-0.2, 4, 0]
	])('pointer at %f over %i photos shows photo %i', (fraction, count, index) => {
		expect(hoverIndex(fraction, count)).toBe(index);
	});

	it.each([
		['below the viewport', { top: 900, bottom: 1200 }, -1],
		['above the viewport', { top: -400, bottom: 0 }, -1],
		['just fully in view at the bottom', { top: 500, bottom: 800 }, 0],
		['half way up', { top: 250, bottom: 550 }, 1],
		['just fully in view at the top', { top: 0, bottom: 300 }, 2],
		['partly out at the top stays on the last', { top: -100, bottom: 200 }, 2],
		['a tall slot at its start', { top: 0, bottom: 1600 }, 0],
		['a tall slot scrolled half its overhang', { top: -400, bottom: 1200 }, 1],
		['a tall slot at its end', { top: -800, bottom: 800 }, 2]
	])('a slot %s', (_, rect, index) => {
		expect(scrollIndex(rect, 800, 3)).toBe(index);
	});
});

describe('gallery layer colours', () => {
	it.each([
		['a palette of six-digit colours', { LightVibrant: '#f2c94c', DarkMuted: '#2d3a3a' }, { accent: '#f2c94c', background: '#2d3a3a' }],
		['three-digit colours', { LightVibrant: '#FC0', DarkMuted: '#123' }, { accent: '#FC0', background: '#123' }],
		['no palette', undefined, defaultLayerColours],
		['a colour that could break out of the style', { LightVibrant: 'red;background:url(x)', DarkMuted: '#000' }, defaultLayerColours],
		['a named colour', { LightVibrant: '#fff', DarkMuted: 'black' }, defaultLayerColours],
		['eight digits with alpha', { LightVibrant: '#ffffffff', DarkMuted: '#000' }, defaultLayerColours],
		['one colour missing', { LightVibrant: '#fff' }, defaultLayerColours]
	])('%s', (_, palette, colours) => {
		expect(layerColoursOf(palette)).toEqual(colours);
	});

	it('falls back to yellow on white', () => {
		expect(defaultLayerColours).toEqual({ accent: '#F2B608', background: '#ffffff' });
	});
});
