/**
 * Every action name the editors and the board send, in their seven groups.
 * The registry maps most of them to a class; a few names are listed for the
 * wire but have no class, so pushing one fails with "Action class for <name>
 * not found". Pure data.
 */
export const actionNames = {
	media: { attachMedia: 'media.attach-media', detachMedia: 'media.detach-media' },
	board: {
		addMediaGroups: 'board.add-media-groups',
		addItems: 'board.add-items',
		moveItems: 'board.move-items',
		removeItems: 'board.remove-items',
		detachItems: 'board.detach-items',
		setContent: 'board.set-content',
		addUnsorted: 'board.add-unsorted',
		placeUnsorted: 'board.place-unsorted',
		moveToUnsorted: 'board.move-to-unsorted',
		reorderUnsorted: 'board.reorder-unsorted',
		setNodeText: 'board.set-node-text'
	},
	slot: {
		pastePage: 'slot.paste-page',
		convertToArticle: 'slot.convert-to-article',
		convertToHeadline: 'slot.convert-to-headline',
		convertToEmbed: 'slot.convert-to-embed',
		setProduct: 'slot.set-product',
		galleryCreate: 'slot.gallery-create',
		galleryAdd: 'slot.gallery-add',
		gallerySetSettings: 'slot.gallery-set-settings',
		galleryMove: 'slot.gallery-move',
		galleryReorder: 'slot.gallery-reorder',
		galleryRemove: 'slot.gallery-remove',
		detachMedia: 'slot.detach-media',
		empty: 'slot.empty',
		setCaption: 'slot.set-caption',
		setMobileCrop: 'slot.set-mobile-crop',
		setProperty: 'slot.set-property',
		setExifSettings: 'slot.set-exif-settings',
		setVideoProperties: 'slot.set-video-properties',
		setAudioProperties: 'slot.set-audio-properties',
		setText: 'slot.setText',
		updateArticle: 'slot.update-article',
		attachSlot: 'slot.attach-slot',
		detachSlot: 'slot.detach-slot'
	},
	block: {
		add: 'block.add',
		addSlot: 'block.add-slot',
		addSlotAtAnchor: 'block.add-slot-at-anchor',
		setTextProperty: 'block.set-text-property',
		setPreset: 'block.set-preset',
		setComposition: 'block.set-composition',
		setStackComposition: 'block.set-stack-composition',
		setPadding: 'block.set-padding',
		setOffset: 'block.set-offset',
		setAlignment: 'block.set-alignment',
		setProperty: 'block.set-property',
		setBackground: 'block.set-background',
		setCta: 'block.set-cta',
		setStoryIndex: 'block.set-story-index',
		remove: 'block.remove',
		removeSlot: 'block.remove-slot',
		move: 'block.move',
		rearrange: 'block.rearrange'
	},
	pageList: {
		create: 'page-list.create',
		setStructure: 'page-list.set-structure',
		addItem: 'page-list.add-item',
		removeItem: 'page-list.remove-item',
		reorderItems: 'page-list.reorder-items',
		patchItem: 'page-list.patch-item',
		setCell: 'page-list.set-cell',
		setMedia: 'page-list.set-media',
		setAsset: 'page-list.set-asset',
		replaceItems: 'page-list.replace-items'
	},
	kineticGallery: { addMedia: 'kinetic-gallery.add-media', setHeadline: 'kinetic-gallery.set-headline' },
	stack: {
		saveStoryDocument: 'stack.save-story-document',
		composePhotoStory: 'stack.compose-photo-story',
		savePageDocument: 'stack.save-page-document',
		revertPageDraft: 'stack.revert-page-draft',
		savePrintZine: 'stack.save-print-zine',
		addSlotToSpaceBlock: 'stack.add-slot-to-space-block',
		createSpaceBlockSlot: 'stack.create-space-block-slot',
		detachMedia: 'stack.detach-media',
		removeMedia: 'stack.remove-media',
		reorderMedia: 'stack.reorder-media',
		reorderBlocks: 'stack.reorder-blocks',
		reorderSlots: 'stack.reorder-slots',
		reorderStories: 'stack.reorder-stories',
		setCanvasLayout: 'stack.set-canvas-layout',
		setCanvasPosition: 'stack.set-canvas-position',
		setProperty: 'stack.set-property',
		setSpaceTextProperty: 'stack.set-space-text-property',
		setTitle: 'stack.set-title',
		setSeo: 'stack.set-seo',
		setVisibility: 'stack.set-visibility',
		setBackground: 'stack.set-background',
		setCover: 'stack.set-cover',
		updateFromWizard: 'stack.update-from-wizard',
		updateFacts: 'block.update-facts',
		attachMedia: 'stack.attach-media',
		publish: 'stack.publish',
		remove: 'stack.remove',
		updateSpaceBlockTitle: 'stack.update-space-block-title'
	}
} as const;

export type ActionGroup = keyof typeof actionNames;
type GroupNames<G extends ActionGroup> = (typeof actionNames)[G][keyof (typeof actionNames)[G]];
export type ActionName = { [G in ActionGroup]: GroupNames<G> }[ActionGroup];

/** Every action name once, group by group. */
export const allActionNames: readonly ActionName[] = Object.values(actionNames).flatMap(
	(group) => Object.values(group) as ActionName[]
);

/** Names sent on the wire that no class handles. */
export const namesWithoutClass: readonly ActionName[] = [
	'slot.attach-slot',
	'slot.detach-slot',
	'stack.attach-media',
	'stack.publish',
	'stack.remove',
	'stack.update-space-block-title'
];
