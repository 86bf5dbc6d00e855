// The create dialog for spaces, stories and pages, and the opener other features call.

export { default as CreateStackDialog } from './CreateStackDialog.svelte';
export { default as CreateStackDialogHost } from './CreateStackDialogHost.svelte';
export { createStackOpener, openCreateStackDialog, type CreateStackOptions } from './create-stack-opener.svelte';
export { accountSpaceWord, accountStoryWord } from './account-words';
