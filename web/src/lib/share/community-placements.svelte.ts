// The community section of the share layer: the story's placements, one press at a
// time per row (the row shows its new state at once and returns to the old one when
// the service refuses), and the status and error lines. Page thread only.

import { communityClient } from '$lib/api/service-clients';
import { isolatedName } from '$lib/ui/text';
import {
	placementFailureText,
	placementStateAfterPress,
	placementsOf,
	isPlacementState,
	type Placement,
	type PlacementState
} from './share';

export interface PlacementCalls {
	list(storyId: string): Promise<unknown>;
	offer(communityId: string, spaceId: string, storyId: string): Promise<unknown>;
	withdraw(communityId: string, spaceId: string, storyId: string): Promise<unknown>;
}

export const servicePlacementCalls: PlacementCalls = {
	list: (storyId) => communityClient.listStoryPlacements(storyId),
	offer: (communityId, spaceId, storyId) => communityClient.offerPlacement(communityId, spaceId, storyId),
	withdraw: (communityId, spaceId, storyId) => communityClient.deletePlacement(communityId, spaceId, storyId)
};

const rowKey = (placement: Placement) => `${placement.community.id}/${placement.space.id}`;

export class CommunityPlacements {
	#storyId: string;
	#calls: PlacementCalls;
	#rows: Placement[] = $state([]);
	#busy: Record<string, boolean> = $state({});
	#message = $state('');
	#error = $state('');

	constructor(storyId: string, calls: PlacementCalls = servicePlacementCalls) {
		this.#storyId = storyId;
		this.#calls = calls;
	}

	get rows(): Placement[] {
		return this.#rows;
	}

	get message(): string {
		return this.#message;
	}

	get error(): string {
		return this.#error;
	}

	isBusy(placement: Placement): boolean {
		return this.#busy[rowKey(placement)] === true;
	}

	/** Reads the placements; a failure leaves the list empty, so the section stays hidden. */
	async load(): Promise<void> {
		try {
			this.#rows = placementsOf(await this.#calls.list(this.#storyId));
		} catch (error) {
			console.warn('community spaces could not be read', error);
		}
	}

	/** Offers the story to the row's space, or withdraws it. */
	async press(placement: Placement): Promise<void> {
		const key = rowKey(placement);
		if (this.#busy[key]) return;
		const row = this.#rows.find((entry) => rowKey(entry) === key);
		if (!row || row.state === 'rejected') return;
		const previous: PlacementState = row.state;
		const offering = previous === 'none';
		this.#busy[key] = true;
		this.#message = '';
		this.#error = '';
		row.state = placementStateAfterPress(previous);
		try {
			const reply = offering
				? await this.#calls.offer(placement.community.id, placement.space.id, this.#storyId)
				: await this.#calls.withdraw(placement.community.id, placement.space.id, this.#storyId);
			const state = (reply as { state?: unknown } | null | undefined)?.state;
			if (isPlacementState(state)) row.state = state;
			const space = isolatedName(row.space.title);
			this.#message = offering ? `Offered to ${space}. It waits for the community.` : `Withdrawn from ${space}.`;
		} catch (error) {
			row.state = previous;
			this.#error = placementFailureText(error);
		} finally {
			this.#busy[key] = false;
		}
	}
}
