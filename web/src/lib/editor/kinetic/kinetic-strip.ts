/**
 * `KineticStrip`: the kinetic gallery's film strip along the top or bottom edge. Tiles
 * are placed by transforms only (sizes are written once per layout), the strip drifts
 * left, and can be dragged, thrown and moved with a horizontal wheel. It owns the tiles
 * it builds inside its element and nothing else. Page thread only.
 */
import { browserClock, type KineticClock, type KineticCursor } from './kinetic-clock';
import {
	dragThreshold,
	dragVelocity,
	easeVelocity,
	maxFrameMs,
	releaseVelocity,
	repeatToStrip,
	stripMoves,
	stripTilePosition,
	stripTileSize,
	type Size,
	type TilePosition
} from './kinetic-layout';

export interface KineticStripItem {
	key: string;
	/** The picture to show; cloned for every repeated tile. */
	image: HTMLImageElement;
	title?: string;
}

export interface KineticStripOptions {
	bottom?: boolean;
	cursor?: KineticCursor;
	clock?: KineticClock;
	/** Where the dragging class goes; the element itself by default. */
	host?: HTMLElement;
}

interface Tile {
	element: HTMLElement;
	image: HTMLImageElement;
	position: TilePosition;
}

export const stripDraggingClass = 'kinetic-gallery--dragging';
export const stripHoverClass = 'kinetic-gallery-item--hover';

export class KineticStrip {
	readonly #element: HTMLElement;
	readonly #host: HTMLElement;
	readonly #bottom: boolean;
	readonly #cursor: KineticCursor | undefined;
	readonly #clock: KineticClock;
	readonly #track: HTMLElement;
	#tiles: Tile[] = [];
	#size: Size = { width: 0, height: 0 };
	#tileSize: Size = { width: 0, height: 0 };
	#offset = 0;
	#velocity = 0;
	#drifting = false;
	#frame: number | null = null;
	#lastFrame: number | null = null;
	#pointer: { id: number; startX: number; lastX: number; lastTime: number; dragging: boolean } | null = null;
	#hovered: Tile | null = null;
	#swallowClick = false;
	readonly #stops: Array<() => void> = [];

	constructor(element: HTMLElement, options: KineticStripOptions = {}) {
		this.#element = element;
		this.#host = options.host ?? element;
		this.#bottom = options.bottom ?? false;
		this.#cursor = options.cursor;
		this.#clock = options.clock ?? browserClock;
		this.#track = element.ownerDocument.createElement('div');
		this.#track.className = `kinetic-strip kinetic-strip--${this.#bottom ? 'bottom' : 'top'}`;
		element.append(this.#track);
		const listen = <K extends keyof HTMLElementEventMap>(type: K, run: (event: HTMLElementEventMap[K]) => void, options?: AddEventListenerOptions) => {
			element.addEventListener(type, run as EventListener, options);
			this.#stops.push(() => element.removeEventListener(type, run as EventListener, options));
		};
		listen('pointerdown', (event) => this.#down(event));
		listen('pointermove', (event) => this.#move(event));
		listen('pointerup', (event) => this.#up(event));
		listen('pointercancel', (event) => this.#up(event));
		listen('pointerleave', () => this.#leave());
		listen('wheel', (event) => this.#wheel(event), { passive: false });
		// The click that ends a drag is not a click on what lies under the strip.
		listen(
			'click',
			(event) => {
				if (!this.#swallowClick) return;
				this.#swallowClick = false;
				event.preventDefault();
				event.stopPropagation();
			},
			{ capture: true }
		);
	}

	get offset(): number {
		return this.#offset;
	}

	get velocity(): number {
		return this.#velocity;
	}

	get dragging(): boolean {
		return this.#pointer?.dragging ?? false;
	}

	/** The tiles' left edges and vertical shifts, in tile order. */
	get positions(): TilePosition[] {
		return this.#tiles.map((tile) => ({ ...tile.position }));
	}

	/** Replaces the tiles: the items repeated until the strip has at least five. */
	setItems(items: readonly KineticStripItem[]): void {
		for (const tile of this.#tiles) tile.element.remove();
		this.#hovered = null;
		const document = this.#element.ownerDocument;
		this.#tiles = repeatToStrip(items).map((item) => {
			const element = document.createElement('div');
			element.className = 'kinetic-gallery-item kinetic-strip-tile';
			element.dataset.kineticGalleryKey = item.key;
			const image = item.image.cloneNode(true) as HTMLImageElement;
			image.draggable = false;
			image.alt = '';
			if (item.title) element.title = item.title;
			element.append(image);
			this.#track.append(element);
			return { element, image, position: { x: 0, shift: 0 } };
		});
		// The size already known stands: the element may be hidden until the strip is shown.
		this.layout(this.#size.width > 0 ? this.#size : undefined);
	}

	/** Measures the strip once and sizes the tiles; positions follow by transform. */
	layout(size?: Size): void {
		if (size) this.#size = size;
		else {
			const rect = this.#element.getBoundingClientRect();
			this.#size = { width: rect.width, height: rect.height };
		}
		this.#tileSize = stripTileSize(this.#size);
		for (const tile of this.#tiles) {
			tile.element.style.width = `${this.#tileSize.width}px`;
			tile.element.style.height = `${this.#tileSize.height}px`;
		}
		this.#render();
	}

	/** Drifting moves the strip slowly left; without it the strip eases to rest. */
	setDrift(drifting: boolean): void {
		this.#drifting = drifting;
		this.#ensureFrames();
	}

	destroy(): void {
		if (this.#frame !== null) this.#clock.cancelFrame(this.#frame);
		this.#frame = null;
		for (const stop of this.#stops.splice(0)) stop();
		this.#host.classList.remove(stripDraggingClass);
		this.#cursor?.hide();
		this.#track.remove();
		this.#tiles = [];
	}

	#render(): void {
		const count = this.#tiles.length;
		for (const [index, tile] of this.#tiles.entries()) {
			tile.position = stripTilePosition(index, count, this.#tileSize.width, this.#offset, this.#size, this.#bottom);
			tile.element.style.transform = `translate3d(${tile.position.x}px, ${tile.position.shift}px, 0)`;
			// The picture moves back by the tile's shift, so the edge clips it instead of moving it.
			tile.image.style.transform = `translate3d(0, ${-tile.position.shift}px, 0)`;
		}
	}

	#ensureFrames(): void {
		if (this.#frame !== null || this.dragging || !stripMoves(this.#drifting, this.#velocity)) return;
		this.#lastFrame = null;
		this.#frame = this.#clock.requestFrame((time) => this.#tick(time));
	}

	#tick(time: number): void {
		this.#frame = null;
		if (this.dragging) return;
		const elapsed = this.#lastFrame === null ? 1000 / 60 : Math.min(maxFrameMs, Math.max(0, time - this.#lastFrame));
		this.#lastFrame = time;
		this.#velocity = easeVelocity(this.#velocity, this.#drifting, elapsed);
		this.#offset += (this.#velocity * elapsed) / 1000;
		this.#render();
		if (!stripMoves(this.#drifting, this.#velocity)) {
			this.#velocity = this.#drifting ? this.#velocity : 0;
			return;
		}
		this.#frame = this.#clock.requestFrame((next) => this.#tick(next));
	}

	#down(event: PointerEvent): void {
		if (event.button !== 0) return;
		const target = event.target as Element | null;
		if (target?.closest('button, a')) return;
		this.#swallowClick = false;
		this.#pointer = { id: event.pointerId ?? 1, startX: event.clientX, lastX: event.clientX, lastTime: this.#clock.eventTime(event), dragging: false };
	}

	#move(event: PointerEvent): void {
		const pointer = this.#pointer;
		if (pointer && (event.pointerId ?? 1) === pointer.id) {
			if (!pointer.dragging && Math.abs(event.clientX - pointer.startX) >= dragThreshold) {
				pointer.dragging = true;
				if (this.#frame !== null) this.#clock.cancelFrame(this.#frame);
				this.#frame = null;
				try {
					this.#element.setPointerCapture?.(pointer.id);
				} catch {
					// A pointer that is already gone cannot be captured; the drag still follows its moves.
				}
				this.#host.classList.add(stripDraggingClass);
				this.#setHover(null);
				this.#cursor?.show('', 'drag');
			}
			if (pointer.dragging) {
				const now = this.#clock.eventTime(event);
				const distance = event.clientX - pointer.lastX;
				this.#velocity = dragVelocity(this.#velocity, distance, now - pointer.lastTime);
				this.#offset += distance;
				pointer.lastX = event.clientX;
				pointer.lastTime = now;
				this.#render();
				return;
			}
		}
		if ((event.pointerType ?? 'mouse') === 'mouse') this.#hover(event);
	}

	#up(event: PointerEvent): void {
		const pointer = this.#pointer;
		if (!pointer || (event.pointerId ?? 1) !== pointer.id) return;
		this.#pointer = null;
		if (!pointer.dragging) return;
		this.#swallowClick = true;
		this.#velocity = releaseVelocity(this.#velocity, this.#clock.eventTime(event) - pointer.lastTime);
		this.#host.classList.remove(stripDraggingClass);
		this.#cursor?.hide();
		try {
			this.#element.releasePointerCapture?.(pointer.id);
		} catch {
			// Released already by the browser.
		}
		this.#ensureFrames();
	}

	#wheel(event: WheelEvent): void {
		if (Math.abs(event.deltaX) <= Math.abs(event.deltaY)) return;
		event.preventDefault();
		this.#offset -= event.deltaX;
		this.#render();
	}

	#hover(event: PointerEvent): void {
		const rect = this.#element.getBoundingClientRect();
		const x = event.clientX - rect.left;
		const y = event.clientY - rect.top;
		const { width, height } = this.#tileSize;
		const under = this.#tiles.find((tile) => {
			if (x < tile.position.x || x > tile.position.x + width) return false;
			const visible = Math.max(0, height - Math.abs(tile.position.shift));
			return this.#bottom ? y >= this.#size.height - visible && y <= this.#size.height : y >= 0 && y <= visible;
		});
		this.#setHover(under ?? null);
	}

	#setHover(tile: Tile | null): void {
		if (tile === this.#hovered) return;
		this.#hovered?.element.classList.remove(stripHoverClass);
		this.#hovered = tile;
		if (tile) {
			tile.element.classList.add(stripHoverClass);
			this.#cursor?.show('Drag', 'drag');
		} else if (!this.dragging) this.#cursor?.hide();
	}

	#leave(): void {
		if (!this.dragging) this.#setHover(null);
	}
}
