// Bundled by the carousel flow: mounts the carousel editor for a story whose photos are
// served by the stand-in, signed in with a bearer token. What the editor reports (closing,
// saved custom colours) is kept on `window.velmoraCarouselEditor.log`.

import { mount, unmount } from 'svelte';
import InstagramCarouselEditor from '$lib/publish/carousel/InstagramCarouselEditor.svelte';

const photos: Array<[string, string, string]> = [
	['harbour', '1800x1000-1d3557', 'harbour.jpg'],
	['boats', '900x1200-c0392b', 'boats.jpg'],
	['rope', '1200x1200-e9c46a', 'rope.jpg'],
	['quay', '1500x1000-2a9d8f', 'quay.jpg']
];

const log = { closed: [] as Array<{ prepared: boolean }>, brandColors: [] as string[][] };
let mounted: ReturnType<typeof mount> | undefined;

function open(apiOrigin: string, token: string, stackId: string): void {
	if (mounted) void unmount(mounted);
	const media = photos.map(([id, file, name]) => {
		const [width, height] = file.split('-')[0].split('x').map(Number);
		return { id, type: 'image', isReady: true, width, height, name, url: `${apiOrigin}/api/carousel-photos/${file}.png`, thumbnailUrl: `${apiOrigin}/api/carousel-photos/${file}.png` };
	});
	mounted = mount(InstagramCarouselEditor, {
		target: document.body,
		props: {
			stack: { id: stackId, layout: 'article', title: 'Morning at the harbour', contentDraft: { title: 'Morning at the <b>harbour</b>', blocks: [], mediaIds: photos.map(([id]) => id) } },
			media,
			publication: 'Harbour Notes',
			creator: 'Ada Lovelace',
			brandColors: ['#1d3557'],
			apiBaseUrl: `${apiOrigin}/api`,
			authHeaders: () => ({ Authorization: `Bearer ${token}` }),
			onbrandcolorschange: async (colors: string[]) => {
				log.brandColors.push(colors);
			},
			onclose: (result: { prepared: boolean }) => {
				log.closed.push(result);
				if (mounted) void unmount(mounted);
				mounted = undefined;
			}
		}
	});
}

export const carouselEditorHarness = { open, log };
export type CarouselEditorHarness = typeof carouselEditorHarness;

(window as unknown as { velmoraCarouselEditor: CarouselEditorHarness }).velmoraCarouselEditor = carouselEditorHarness;
document.body.style.margin = '0';
document.body.style.fontFamily = 'system-ui, sans-serif';
