// What the browser benchmarks measure in a page: the interval between animation frames and the
// long tasks, recorded only while the page's `benchRecording` flag is on.

/** Added to a page before its scripts run; fills `benchFrames` and `benchTasks` while recording. */
export const frameRecorderScript = `
	window.benchFrames = [];
	window.benchTasks = [];
	window.benchRecording = false;
	let last = 0;
	const frame = (now) => {
		if (window.benchRecording && last) window.benchFrames.push(now - last);
		last = now;
		requestAnimationFrame(frame);
	};
	requestAnimationFrame(frame);
	new PerformanceObserver((list) => {
		if (!window.benchRecording) return;
		for (const entry of list.getEntries()) window.benchTasks.push(entry.duration);
	}).observe({ type: 'longtask', buffered: false });
`;

/** The value below which `share` of the values lie (nearest rank); 0 for none. */
export function percentile(values: number[], share: number): number {
	if (values.length === 0) return 0;
	const sorted = [...values].sort((a, b) => a - b);
	return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)];
}
