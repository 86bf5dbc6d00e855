// What the top bar shows: the page's own items, the breadcrumb, the controls and the
// flags editors and the data layer set. Data only; the bar itself renders from here.
// Page thread only.

export interface TopBarItem {
	type?: string;
	title?: string;
	order?: number;
	hidden?: boolean;
	[key: string]: unknown;
}

export interface BreadcrumbEntry {
	label: string;
	href?: string;
	[key: string]: unknown;
}

/** Which kind of field holds typed text: a space shows Publish for a new title only. */
export type TypedField = 'title' | 'text';

class TopBarRegistry {
	topBarItems: Record<string, TopBarItem> = $state({});
	breadcrumb: BreadcrumbEntry[] = $state([]);
	topBarControls: unknown[] = $state([]);
	scaleViewEnabled = $state(false);
	isSaving = $state(false);
	/**
	 * What the focused text field saves into while it holds typed text that leaving it would
	 * save: an edit not saved yet, as the publish button counts it.
	 */
	typedEditOf: { objectType: string; objectId: string; field: TypedField } | null = $state.raw(null);
	/** The editors' shared view flags: the mobile preview, the side panel, the column guides. */
	mobileView = $state(false);
	sidePanelOpen = $state(false);
	gridEnabled = $state(false);
	/** True while a text slot's menu shows, so block controls and the slot bar stay out of the way. */
	isTextSlotEditing = $state(false);
	uploadBarOpen = $state(false);
	/** Hides the bar's right-hand controls (for instance while a layer takes over). */
	disabled = $state(false);

	/** The visible items ordered by `order` (missing = 0), then by registration. */
	get visibleItems(): Array<[string, TopBarItem]> {
		return Object.entries(this.topBarItems)
			.filter(([, item]) => !item.hidden)
			.map((entry, position) => ({ entry, position }))
			.sort((a, b) => (a.entry[1].order ?? 0) - (b.entry[1].order ?? 0) || a.position - b.position)
			.map(({ entry }) => entry);
	}

	/** Adds or replaces an item; the returned function removes it if it is still the one registered. */
	registerItem(id: string, item: TopBarItem): () => void {
		this.topBarItems[id] = item;
		const registered = this.topBarItems[id];
		return () => {
			if (this.topBarItems[id] === registered) delete this.topBarItems[id];
		};
	}

	clearTopBarItems(): void {
		this.topBarItems = {};
	}

	/** Empties items, controls and breadcrumb (the account changed or the page scope moved). */
	reset(): void {
		this.topBarItems = {};
		this.breadcrumb = [];
		this.topBarControls = [];
		this.mobileView = false;
		this.sidePanelOpen = false;
		this.gridEnabled = false;
		this.isTextSlotEditing = false;
		this.uploadBarOpen = false;
		this.disabled = false;
	}
}

export const topBarRegistry = new TopBarRegistry();
