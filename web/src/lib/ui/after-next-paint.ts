/**
 * `afterNextPaint`: resolves in a task of its own once the page has painted its next
 * frame, so work started then does not hold back the frame that shows what was just
 * changed. A hidden page paints no frames: there it resolves after a short wait
 * instead, and where nothing paints at all, in a task of its own.
 */

const hiddenPageWaitMs = 100;

export function afterNextPaint(): Promise<void> {
	return new Promise((resolve) => {
		if (typeof requestAnimationFrame !== 'function') {
			setTimeout(resolve, 0);
			return;
		}
		let settled = false;
		// A task queued from the frame's callbacks runs after that frame is painted.
		const finish = () => {
			if (settled) return;
			settled = true;
			setTimeout(resolve, 0);
		};
		requestAnimationFrame(finish);
		setTimeout(finish, hiddenPageWaitMs);
	});
}
