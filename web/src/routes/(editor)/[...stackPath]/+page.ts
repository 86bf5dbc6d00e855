// Editor paths are accounts' own stacks: nothing to prerender.
export const prerender = false;
