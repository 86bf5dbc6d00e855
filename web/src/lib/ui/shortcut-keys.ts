// How a keyboard shortcut is named on this platform: Apple's platforms use the command key
// (shown as "⌘"); everywhere else the same shortcuts use Ctrl. Page thread only.

const applePlatform = /Mac|iPhone|iPad|iPod/;

/** The page's platform name, empty outside a browser. */
function currentPlatform(): string {
	return typeof navigator === 'undefined' ? '' : navigator.platform;
}

/** Whether the platform's shortcuts use the command key rather than Ctrl. */
export function isApplePlatform(platform: string = currentPlatform()): boolean {
	return applePlatform.test(platform);
}

/** Command-or-Ctrl with `key` as this platform shows it: "⌘G" on Apple's platforms, "Ctrl+G" elsewhere. */
export function shortcutText(key: string, platform: string = currentPlatform()): string {
	return isApplePlatform(platform) ? `⌘${key}` : `Ctrl+${key}`;
}
