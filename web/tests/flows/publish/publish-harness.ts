// Bundled by the publish flow: signs the service clients in, wires the action engine
// (the intro is saved as an action), and mounts the publish dialog for a stack or the
// publication calendar alone in a box of a given width. What the dialog reports is
// kept on `window.velmoraPublish.log`.

import { mount, unmount } from 'svelte';
import { configureApiClient } from '$lib/api/api-client';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { wireActionProcessor } from '$lib/api/local-actions';
import { recordStores, storeStack } from '$lib/api/record-stores.svelte';
import type { Account, StackRecord } from '$lib/api/records';
import PublishCalendar from '$lib/publish/PublishCalendar.svelte';
import PublishLayer from '$lib/publish/PublishLayer.svelte';
import type { PublishStack } from '$lib/publish/publication';
import StoryLive from '$lib/publish/StoryLive.svelte';

const log = { published: [] as Array<Record<string, unknown>>, closed: 0, selectedDates: [] as string[] };
let mounted: ReturnType<typeof mount> | undefined;

function signIn(token: string, account: Account, postcards?: unknown): void {
	configureAppConfig({ ...appConfigFor({ brandName: 'Nimbra', token }), postcards });
	const headers = () => ({ Authorization: `Bearer ${token}` });
	configureApiClient({ authHeaders: headers });
	setAuthHeaderProvider(headers);
	recordStores.session.account = account;
	wireActionProcessor();
}

function clear(): void {
	if (mounted) void unmount(mounted);
	mounted = undefined;
}

function openPublish(stack: PublishStack, mode: 'now' | 'schedule' = 'now'): void {
	clear();
	storeStack(stack as unknown as StackRecord);
	mounted = mount(PublishLayer, {
		target: document.body,
		props: {
			stack,
			mode,
			onclose: () => {
				log.closed += 1;
				clear();
			},
			onpublished: (updated: Record<string, unknown>) => {
				log.published.push(updated);
				const url = typeof updated.url === 'string' ? updated.url : '';
				if (url) mount(StoryLive, { target: document.body, props: { url, onclose: () => {} } });
			},
			oncreateassets: () => {}
		}
	});
}

function openCalendar(width: number, timeZone: string): void {
	clear();
	const box = document.createElement('div');
	box.style.width = `${width}px`;
	box.style.padding = '0';
	box.dataset.calendarBox = '';
	document.body.append(box);
	mounted = mount(PublishCalendar, {
		target: box,
		props: { timeZone, selectedDate: null, onselect: (date: string) => log.selectedDates.push(date) }
	});
}

export const publishHarness = { signIn, openPublish, openCalendar, log };
export type PublishHarness = typeof publishHarness;

(window as unknown as { velmoraPublish: PublishHarness }).velmoraPublish = publishHarness;
