/**
 * Texts of the creation-time panel and the statistics panel: durations,
 * relative times, traffic source labels, and the off-platform time rule.
 * Pure functions.
 */

export const maxOffPlatformSeconds = 31_536_000;

/** "0 min", "<1 min", "12 min", "2 h", "2 h 5 min". */
export function durationText(seconds: number): string {
	if (!(seconds > 0)) return '0 min';
	if (seconds < 60) return '<1 min';
	const hours = Math.floor(seconds / 3600);
	const minutes = Math.floor((seconds % 3600) / 60);
	if (hours === 0) return `${minutes} min`;
	return minutes > 0 ? `${hours} h ${minutes} min` : `${hours} h`;
}

/** "just now", "<n> min ago" or "<n> h ago" for a time before `now`. */
export function relativeTimeText(at: number, now: number): string {
	const elapsed = Math.max(0, now - at);
	if (elapsed < 60_000) return 'just now';
	if (elapsed < 3_600_000) return `${Math.floor(elapsed / 60_000)} min ago`;
	return `${Math.floor(elapsed / 3_600_000)} h ago`;
}

const sourceLabels: Readonly<Record<string, string>> = {
	direct: 'Direct / unknown',
	newsletter: 'Newsletter',
	campaign: 'Campaign link',
	google: 'Google',
	bing: 'Bing',
	duckduckgo: 'DuckDuckGo',
	other_search: 'Other search',
	facebook: 'Facebook',
	instagram: 'Instagram',
	threads: 'Threads',
	x: 'X',
	linkedin: 'LinkedIn',
	reddit: 'Reddit',
	pinterest: 'Pinterest',
	other_social: 'Other social',
	referral: 'Other websites'
};

export function sourceLabel(source: string): string {
	return Object.hasOwn(sourceLabels, source) ? sourceLabels[source] : source;
}

/** The seconds of an hours and minutes entry, or null when it cannot be saved. */
export function offPlatformSeconds(hours: string, minutes: string): number | null {
	if (!/^\d+$/.test(hours.trim()) || !/^\d+$/.test(minutes.trim())) return null;
	const h = Number(hours.trim());
	const m = Number(minutes.trim());
	if (h > 8760 || m > 59) return null;
	const seconds = h * 3600 + m * 60;
	return seconds <= maxOffPlatformSeconds ? seconds : null;
}

/** Hours and minutes of a stored value, for the edit form. */
export function hoursAndMinutes(seconds: number | null): { hours: string; minutes: string } {
	const total = Math.max(0, Math.floor(seconds ?? 0));
	return { hours: String(Math.floor(total / 3600)), minutes: String(Math.floor((total % 3600) / 60)) };
}
