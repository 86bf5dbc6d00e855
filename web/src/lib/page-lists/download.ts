/**
 * Offers text as a file download. In the desktop app the shell asks where to save it
 * (blob: downloads of the interface's own page go through the save dialog); in a browser
 * it is an ordinary download. Page thread.
 */
export function downloadText(text: string, fileName: string, type: string): void {
	const url = URL.createObjectURL(new Blob([text], { type }));
	const link = document.createElement('a');
	link.href = url;
	link.download = fileName;
	link.rel = 'noopener';
	document.body.append(link);
	link.click();
	link.remove();
	setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
