// The router's hook for unexpected errors (a missing page is not one): written to the
// console, where a developer finds them; the error page shows the status and message.

import type { HandleClientError } from '@sveltejs/kit';

export const handleError: HandleClientError = ({ error, status, message }) => {
	if (status === 404) return;
	console.error('Unexpected error', status, message, error);
};
