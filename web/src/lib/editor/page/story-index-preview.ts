/**
 * The scroll-driven cover preview of a story index, as an attachment on its list: the
 * link whose row passes the middle of the cover area becomes active and its cover is
 * shown once decoded; neighbouring covers are preloaded one at a time unless the data
 * saver is on. Everything it starts (listeners, observers, timers, frames) ends when
 * the list goes. Page thread only.
 */

const coverDelayMs = 120;

/** The index of the link to make active: the first whose row bottom lies below `middle`, else the last. */
export function activeLinkIndex(rowBottoms: readonly number[], middle: number): number {
	const index = rowBottoms.findIndex((bottom) => bottom > middle);
	return index < 0 ? rowBottoms.length - 1 : index;
}

/** Indices around `active`, nearest first, alternating after then before. */
export function preloadOrder(active: number, count: number): number[] {
	const order: number[] = [];
	for (let distance = 1; distance < count; distance++) {
		if (active + distance < count) order.push(active + distance);
		if (active - distance >= 0) order.push(active - distance);
	}
	return order;
}

export function storyIndexPreview(root: HTMLElement): () => void {
	const cover = root.querySelector<HTMLImageElement>('.page-story-index-cover img');
	const coverArea = root.querySelector<HTMLElement>('.page-story-index-cover') ?? root;
	const loaded = new Set<string>();
	let visible = false;
	let frame = 0;
	let timer: ReturnType<typeof setTimeout> | undefined;
	let loading = false;
	let active = -1;

	const links = () => [...root.querySelectorAll<HTMLAnchorElement>('a[data-cover]')];
	const dataSaver = () => (navigator as Navigator & { connection?: { saveData?: boolean } }).connection?.saveData === true;

	function show(link: HTMLAnchorElement) {
		const url = link.dataset.cover ?? '';
		if (!cover || !url) return;
		cover.src = url;
		root.classList.add('page-story-index--cover');
	}

	function preloadNext() {
		if (loading || dataSaver()) return;
		const all = links();
		const next = preloadOrder(active, all.length).map((index) => all[index].dataset.cover ?? '').find((url) => url && !loaded.has(url));
		if (!next) return;
		loading = true;
		const image = new Image();
		image.src = next;
		image
			.decode()
			.catch(() => undefined)
			.finally(() => {
				loaded.add(next);
				loading = false;
				preloadNext();
			});
	}

	function update() {
		frame = 0;
		if (!visible) return;
		const all = links();
		if (all.length === 0) return;
		const area = coverArea.getBoundingClientRect();
		const middle = area.top + area.height / 2;
		const index = activeLinkIndex(all.map((link) => (link.closest('li') ?? link).getBoundingClientRect().bottom), middle);
		if (index === active) return;
		active = index;
		all.forEach((link, position) => (link.closest('li') ?? link).classList.toggle('is-active', position === index));
		root.classList.add('page-story-index--active');
		const link = all[index];
		const url = link.dataset.cover ?? '';
		clearTimeout(timer);
		if (loaded.has(url)) return show(link);
		root.classList.remove('page-story-index--cover');
		timer = setTimeout(() => {
			if (!url) return;
			loading = true;
			const image = new Image();
			image.src = url;
			image
				.decode()
				.then(() => {
					loaded.add(url);
					if (all[active] === link) show(link);
				})
				.catch(() => undefined)
				.finally(() => {
					loading = false;
					preloadNext();
				});
		}, coverDelayMs);
	}

	const schedule = () => {
		if (!frame) frame = requestAnimationFrame(update);
	};

	function onfocus(event: FocusEvent) {
		const link = (event.target as HTMLElement).closest('a[data-cover]');
		if (link && visible && (event.target as HTMLElement).matches(':focus-visible')) {
			link.scrollIntoView({ block: 'center', behavior: 'instant' as ScrollBehavior });
		}
		schedule();
	}

	const visibility = new IntersectionObserver((entries) => {
		visible = entries.some((entry) => entry.isIntersecting);
		schedule();
	});
	visibility.observe(root);
	const size = new ResizeObserver(schedule);
	size.observe(root);
	document.addEventListener('scroll', schedule, { capture: true, passive: true });
	root.addEventListener('focusin', onfocus);

	return () => {
		visibility.disconnect();
		size.disconnect();
		document.removeEventListener('scroll', schedule, { capture: true });
		root.removeEventListener('focusin', onfocus);
		cancelAnimationFrame(frame);
		clearTimeout(timer);
	};
}
