// The top-bar items every story editor shows: "View Mode" opens the published story, and the
// newsletter item opens the newsletter view while the story's space can send one. Made while
// an editor component is set up; its effects end with the component.

import { untrack } from 'svelte';
import { appConfig } from '$lib/api/app-config.svelte';
import type { StackRecord } from '$lib/api/records';
import { openExternal } from '$lib/links/links';
import { topBarRegistry } from '$lib/frame/top-bar-registry.svelte';
import { isNewsletterAvailable, newsletterViewUrl, type PublishStack } from '$lib/publish/publication';
import { publishClient } from '$lib/publish/publish-client';
import { publishedStackStore } from '$lib/publish/published-stack.svelte';
import { newsletterLabel, previewUrl } from './story-editor';

export class StoryTopBarItems {
	#newsletterCount = $state(0);

	constructor(
		private readonly stackId: () => string,
		private readonly records: () => { stack: StackRecord | undefined; space: StackRecord | undefined }
	) {
		// A publish elsewhere may change who the newsletter reaches.
		$effect(() => {
			if (publishedStackStore.current?.id === this.stackId()) untrack(() => void this.refreshNewsletterCount());
		});

		$effect(() => {
			const { stack } = this.records();
			const url = previewUrl(typeof stack?.url === 'string' ? stack.url : null);
			const item = {
				type: 'button',
				appearance: 'button',
				title: 'View Mode',
				icon: 'eye',
				tooltip: 'View Mode',
				order: 10,
				disabled: url === null,
				action: () => {
					if (url) openExternal(url);
				}
			};
			return untrack(() => topBarRegistry.registerItem('story.preview', item));
		});

		$effect(() => {
			const { stack, space } = this.records();
			const count = this.#newsletterCount;
			const sentAt = (stack as Record<string, unknown> | undefined)?.newsletterSentAt as string | number | null | undefined;
			const available = !space || (stack ? isNewsletterAvailable(stack as unknown as PublishStack, space as unknown as PublishStack, count) : false);
			const path = typeof stack?.path === 'string' ? stack.path : '';
			const url = path ? newsletterViewUrl(appConfig.appUrl || window.location.origin, path) : undefined;
			const item = {
				type: 'button',
				title: newsletterLabel(sentAt, count),
				order: 100,
				hidden: !stack || !available || !url,
				action: () => {
					if (url) openExternal(url);
				}
			};
			return untrack(() => topBarRegistry.registerItem('story.newsletter', item));
		});
	}

	/** Reads how many subscribers the newsletter would reach (none when the read fails). */
	async refreshNewsletterCount(): Promise<void> {
		const { stack } = this.records();
		try {
			this.#newsletterCount = await publishClient.newsletterCount(this.stackId(), String(stack?.visibility ?? 'public'));
		} catch (error) {
			console.error('Could not load newsletter count', error);
			this.#newsletterCount = 0;
		}
	}
}
