// Bundled by the spaces flow: mounts the space view of one layout over a handful of
// stories (covers, background colours, thumbnails of several shapes, drafts) and lets
// the flow read what a removal reported, on `window.velmoraSpaces`.

import { mount, unmount } from 'svelte';
import SpaceView from '$lib/spaces/SpaceView.svelte';
import type { SpaceViewStory } from '$lib/spaces/space-view';

/** A picture drawn in the page: a gradient of the hue at the given size. */
function picture(hue: number, width: number, height: number): string {
	const svg =
		`<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">` +
		`<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="hsl(${hue} 45% 72%)"/>` +
		`<stop offset="1" stop-color="hsl(${hue + 40} 40% 38%)"/></linearGradient></defs><rect width="100%" height="100%" fill="url(#g)"/>` +
		`<circle cx="${width * 0.7}" cy="${height * 0.35}" r="${Math.min(width, height) * 0.12}" fill="hsl(${hue} 70% 92%)" opacity="0.8"/></svg>`;
	return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

const sizes = [
	[1200, 800],
	[800, 1100],
	[1000, 1000],
	[1200, 700],
	[900, 1200],
	[1200, 900]
];

const titles = ['Low tide at Wick', 'Salt and rope', 'The ferry at dawn', 'Harbour lights', 'Nets drying', 'Last boat home'];
const columns = ['1 / 9', '9 / 13', '1 / 5', '5 / 13', '3 / 11', null];

function stories(): SpaceViewStory[] {
	return titles.map((title, index) => {
		const [width, height] = sizes[index];
		return {
			id: `story-${index + 1}`,
			title,
			href: `/ada/story-${index + 1}`,
			thumbnailUrl: index === 4 ? null : picture(20 + index * 47, width, height),
			thumbnailSize: { width, height },
			cover:
				index === 0
					? { imageUrl: picture(200, 900, 1200) }
					: index === 2
						? { background: '#1f2a44', darkContrast: true }
						: index === 3
							? { background: '#efe6d2', darkContrast: false }
							: null,
			facts: index === 2 ? ['Issue 3', 'Spring 2026'] : index === 3 ? ['Issue 4'] : [],
			isPublished: index % 3 === 0,
			visibility: ['public', 'private', 'unlisted', 'closeCircle', 'paid', 'public'][index],
			gridColumn: columns[index]
		};
	});
}

const removed: string[] = [];
let shown: ReturnType<typeof mount> | null = null;

function show(layout: string): void {
	if (shown) unmount(shown);
	document.body.style.margin = '0';
	document.body.style.fontFamily = 'system-ui, sans-serif';
	let target = document.querySelector<HTMLElement>('.harness-root');
	if (!target) {
		target = document.createElement('main');
		target.className = 'harness-root';
		target.style.cssText = 'max-width: 1100px; margin: 0 auto; padding: 32px;';
		document.body.append(target);
	}
	shown = mount(SpaceView, {
		target,
		props: {
			title: 'Harbour zine',
			subheadline: 'Notes from the north coast',
			intro: 'Photographs and short essays from a year of tides, ferries and early mornings.',
			layout,
			stories: stories(),
			editableStories: true,
			emptyMessage: 'No stories in this space yet.',
			onremovestory: (id: string) => removed.push(id)
		}
	});
}

Object.assign(window, { velmoraSpaces: { show, removed } });
