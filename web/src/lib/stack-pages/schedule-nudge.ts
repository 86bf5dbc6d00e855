/**
 * The nudge the list pages show above a space that keeps a publishing rhythm while no
 * story is scheduled for its next publication (the carousel hides it once one is).
 * A space without a rhythm gets none: there is no date to be ready for. Pure.
 */
export const scheduleNudgeText = 'reminds you to schedule a story for your next publication.';

export function scheduleNudge(space: object | null | undefined): string | null {
	return (space as { publishingSchedule?: unknown } | null | undefined)?.publishingSchedule ? scheduleNudgeText : null;
}
