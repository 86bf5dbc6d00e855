import { describe, expect, it } from 'vitest';
import { edgeZonePx, scrollStepPx, StripAutoScroll, type FrameClock } from './strip-auto-scroll';

/** Frames that run only when the test says, and a strip 1000 px wide from x = 100. */
function setUp(onscrolled: (scrollLeft: number, auto: StripAutoScroll) => void = () => undefined) {
	const pending = new Map<number, () => void>();
	let next = 0;
	const frames: FrameClock = {
		request: (callback) => (pending.set(++next, callback), next),
		cancel: (handle) => void pending.delete(handle)
	};
	const scroller = { scrollLeft: 500, getBoundingClientRect: () => ({ left: 100, right: 1100 }) };
	const auto: StripAutoScroll = new StripAutoScroll(() => scroller, (scrollLeft) => onscrolled(scrollLeft, auto), frames);
	const runFrame = () => {
		const callbacks = [...pending.values()];
		pending.clear();
		for (const callback of callbacks) callback();
	};
	return { auto, scroller, pending, runFrame };
}

describe('StripAutoScroll', () => {
	it.each([
		{ name: 'near the left edge scrolls left', clientX: 100 + edgeZonePx - 1, step: -scrollStepPx },
		{ name: 'near the right edge scrolls right', clientX: 1100 - edgeZonePx + 1, step: scrollStepPx },
		{ name: 'in the middle stays', clientX: 600, step: 0 }
	])('a pointer $name', ({ clientX, step }) => {
		const { auto, scroller, runFrame } = setUp();
		auto.follow(clientX);
		for (let frame = 0; frame < 3; frame++) runFrame();
		expect(scroller.scrollLeft).toBe(500 + 3 * step);
	});

	it('keeps one frame pending however often the drag reports, one step a frame', () => {
		const seen: number[] = [];
		const { auto, scroller, pending, runFrame } = setUp((scrollLeft, self) => {
			seen.push(scrollLeft);
			// The drag applied again reports the same pointer, as a real one does.
			self.follow(1090);
		});
		auto.follow(1090);
		auto.follow(1095);
		for (let frame = 0; frame < 10; frame++) {
			expect(pending.size).toBe(1);
			runFrame();
		}
		expect(seen).toEqual(Array.from({ length: 10 }, (_, index) => 500 + (index + 1) * scrollStepPx));
		expect(scroller.scrollLeft).toBe(500 + 10 * scrollStepPx);
	});

	it('stops when the pointer leaves the edge, or when told', () => {
		const { auto, scroller, pending, runFrame } = setUp();
		auto.follow(1090);
		runFrame();
		auto.follow(600);
		runFrame();
		expect(scroller.scrollLeft).toBe(500 + scrollStepPx);
		auto.follow(150);
		auto.stop();
		expect(pending.size).toBe(0);
	});
});
