// The space editor and its story-order side panel.

export { default as SpaceEditor } from './SpaceEditor.svelte';
export { default as SpaceStoryOrder } from './SpaceStoryOrder.svelte';
export { spaceStories } from './space-stories.svelte';
