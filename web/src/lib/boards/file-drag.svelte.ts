// `fileDrag`: the page's one record of a drag of files or media over accepting targets:
// whether such a drag is on, and each target's priority (null once left), so that
// overlapping targets can tell which one should show itself. Page thread only.

import { registerInterfaceReset } from '$lib/api/record-stores.svelte';

export class FileDragState {
	isDraggingFiles = $state(false);
	targets = $state<Record<string, number | null>>({});

	/** A drag is over the target with this priority. */
	enter(targetId: string, priority: number): void {
		this.isDraggingFiles = true;
		this.targets[targetId] = priority;
	}

	/** The drag left the target; the drag state ends with the last target. */
	leave(targetId: string): void {
		this.targets[targetId] = null;
		if (Object.values(this.targets).every((priority) => priority === null)) this.isDraggingFiles = false;
	}

	/** Whether the target has the highest priority among those the drag is over. */
	isTopTarget(targetId: string): boolean {
		const mine = this.targets[targetId];
		if (mine === null || mine === undefined) return false;
		return Object.values(this.targets).every((priority) => priority === null || priority <= mine);
	}

	reset(): void {
		this.isDraggingFiles = false;
		this.targets = {};
	}
}

export const fileDrag = new FileDragState();
registerInterfaceReset(() => fileDrag.reset());
