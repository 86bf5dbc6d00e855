/**
 * The one place the page editor takes its footer renderer from, with the inputs
 * `blockId` (a footer section) or `footer` (the site footer). Until the renderer
 * exists a placeholder stands in.
 */
export { default as FooterView } from './FooterPlaceholder.svelte';
