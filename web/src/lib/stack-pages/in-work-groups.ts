/**
 * How "In Work" groups stories: by the space (`stackId`) when it is one of the
 * loaded spaces, else under "unassigned"; groups ordered by their latest
 * `updatedAt`, newest first, the unassigned group always last. Pure.
 */

export interface WorkStory {
	stackId?: string | null;
	updatedAt?: string | number | null;
	[key: string]: unknown;
}

export interface WorkSpace {
	id: string;
	[key: string]: unknown;
}

export interface WorkGroup<S extends WorkStory, P extends WorkSpace> {
	/** Null for the unassigned group. */
	space: P | null;
	stories: S[];
}

function timeOf(value: WorkStory['updatedAt']): number {
	if (typeof value === 'number') return value;
	const parsed = value ? Date.parse(value) : NaN;
	return Number.isNaN(parsed) ? 0 : parsed;
}

export function groupInWork<S extends WorkStory, P extends WorkSpace>(stories: readonly S[], spaces: readonly P[]): WorkGroup<S, P>[] {
	const byId = new Map(spaces.map((space) => [space.id, space]));
	const groups = new Map<string | null, WorkGroup<S, P>>();
	for (const story of stories) {
		const space = story.stackId ? (byId.get(story.stackId) ?? null) : null;
		const key = space?.id ?? null;
		const group = groups.get(key) ?? { space, stories: [] };
		group.stories.push(story);
		groups.set(key, group);
	}
	const latest = (group: WorkGroup<S, P>) => Math.max(...group.stories.map((story) => timeOf(story.updatedAt)));
	return [...groups.values()].sort((a, b) => {
		if (a.space === null || b.space === null) return a.space === null ? (b.space === null ? 0 : 1) : -1;
		return latest(b) - latest(a);
	});
}

interface TimedStory {
	id?: unknown;
	publicationState?: unknown;
	publishedAt?: unknown;
}

/** Whether some scheduled story of the list lacks its publication time (summaries may leave it out). */
export function lacksPublicationTimes(stories: readonly TimedStory[]): boolean {
	return stories.some((story) => story.publicationState === 'scheduled' && (story.publishedAt === undefined || story.publishedAt === null));
}

/** The stories with the publication time of the full record of the same id where they have none. */
export function fillPublicationTimes<S extends TimedStory>(stories: readonly S[], records: readonly TimedStory[]): S[] {
	const times = new Map(records.filter((record) => record.publishedAt !== undefined && record.publishedAt !== null).map((record) => [record.id, record.publishedAt]));
	return stories.map((story) => (story.publishedAt === undefined || story.publishedAt === null) && times.has(story.id) ? { ...story, publishedAt: times.get(story.id) } : story);
}
