// The interface runs only in the web view: no server rendering. Pages are served by
// the index.html fallback unless a route opts into a prerendered shell.
export const ssr = false;
export const prerender = false;
export const trailingSlash = 'never';
