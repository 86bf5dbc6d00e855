/**
 * The turning-book preview of a print zine: pages drawn by the zine renderer
 * at screen resolution, shown as a small 3D book (three.js, loaded on demand)
 * where WebGL works, else as a flat two-page spread with a short CSS turn.
 * Owns its root element, its page cache and its GPU resources until
 * `destroy`. Runs on the page's main thread.
 */
import type * as Three from 'three';
import { paperFormat, readingSpreads, type Spread } from './page-layouts';
import {
	bookOffset,
	cameraDistance,
	cameraFovDegrees,
	classifyGesture,
	easeInOutCubic,
	flatViewSize,
	leafPoint,
	mediaKey,
	pagesToDrop,
	previewInstructions,
	scenePageSize,
	spreadLabel,
	turnDurationMs,
	turnTarget
} from './book-preview-geometry';
import type { ZineDocument } from './zine-document';
import type { ZineMediaMap } from './zine-print';
import { releaseCanvas, ZinePageRenderer } from './zine-renderer';

export type BookPreviewRenderer = 'webgl' | '2d';

export interface BookPreviewOptions {
	/** After every completed turn: the new spread and how many there are. */
	onChange?: (spreadIndex: number, spreadCount: number) => void;
	onReady?: (info: { renderer: BookPreviewRenderer }) => void;
	/** A turn or media update that could not be shown, or a lost 3D context. */
	onError?: (error: Error) => void;
	/** A photo drawn from its original because its replacement could not be used. */
	onFallback?: (mediaId: string, url: string) => void;
	/** Aborting destroys the preview. */
	signal?: AbortSignal;
}

export interface BookPreview {
	updateMedia(mediaById: ZineMediaMap): void;
	next(): Promise<void>;
	previous(): Promise<void>;
	destroy(): void;
}

export const previewDpi = 110;
export const initialPreviewLabel = `Interactive zine preview. ${previewInstructions}`;
export const previewInterruptedMessage = 'The 3D preview was interrupted. Close and reopen Preview to continue.';

interface Page {
	index: number;
	canvas: HTMLCanvasElement;
}

type SidePages = [Page | null, Page | null];

/** One way of drawing the book: the 3D scene or the flat spread. */
interface BookView {
	readonly kind: BookPreviewRenderer;
	show(spread: Spread, pages: SidePages): void;
	/** Animates from one spread to the next; resolves when done or stopped. */
	turn(from: Spread, to: Spread, fromPages: SidePages, toPages: SidePages): Promise<void>;
	/** Lets go of whatever the view holds for these pages (all when omitted). */
	forget(pages?: readonly number[]): void;
	destroy(): void;
}

const asError = (error: unknown) => (error instanceof Error ? error : new Error(String(error)));
const aborted = () => new DOMException('The preview was closed.', 'AbortError');
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function prefersReducedMotion(): boolean {
	return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

function shadowCanvas(): HTMLCanvasElement {
	const canvas = document.createElement('canvas');
	canvas.width = 512;
	canvas.height = 640;
	const context = canvas.getContext('2d');
	if (context) {
		context.shadowBlur = 22;
		context.shadowOffsetY = 15;
		context.shadowColor = 'rgba(0,0,0,0.3)';
		context.fillStyle = 'rgba(0,0,0,0.13)';
		context.fillRect(35, 30, 442, 565);
	}
	return canvas;
}

function spineCanvas(): HTMLCanvasElement {
	const canvas = document.createElement('canvas');
	canvas.width = 256;
	canvas.height = 4;
	const context = canvas.getContext('2d');
	if (context) {
		const gradient = context.createLinearGradient(0, 0, 256, 0);
		const stops: [number, number][] = [[0, 0], [0.38, 0.02], [0.49, 0.15], [0.5, 0.2], [0.51, 0.12], [0.62, 0.02], [1, 0]];
		for (const [stop, alpha] of stops) gradient.addColorStop(stop, `rgba(0,0,0,${alpha})`);
		context.fillStyle = gradient;
		context.fillRect(0, 0, 256, 4);
	}
	return canvas;
}

/** The 3D book; fails when three.js or a WebGL context cannot be had. */
async function createWebglView(root: HTMLElement, format: { pageWidth: number; pageHeight: number }, onLost: () => void): Promise<BookView> {
	// Asking for the context first spares a console error from three.js where there is no WebGL.
	const canvas = document.createElement('canvas');
	const attributes: WebGLContextAttributes = { antialias: true, alpha: true, powerPreference: 'low-power', premultipliedAlpha: true, stencil: false };
	const context = canvas.getContext('webgl2', attributes);
	if (!context) throw new Error('WebGL is unavailable');
	const THREE = await import('three');
	const renderer = new THREE.WebGLRenderer({ canvas, context, ...attributes });
	renderer.setPixelRatio(Math.min(2, globalThis.devicePixelRatio || 1));
	renderer.outputColorSpace = THREE.SRGBColorSpace;
	renderer.setClearColor(0x000000, 0);
	canvas.setAttribute('aria-hidden', 'true');
	Object.assign(canvas.style, { display: 'block', width: '100%', height: '100%', position: 'absolute', inset: '0' });

	const { width, height } = scenePageSize(format);
	const anisotropy = Math.min(4, renderer.capabilities.getMaxAnisotropy());
	const scene = new THREE.Scene();
	const camera = new THREE.PerspectiveCamera(cameraFovDegrees, 1, 0.1, 100);
	const book = new THREE.Group();
	scene.add(book);
	const disposables: { dispose(): void }[] = [];
	const keep = <T extends { dispose(): void }>(value: T): T => {
		disposables.push(value);
		return value;
	};

	const shadowTexture = keep(new THREE.CanvasTexture(shadowCanvas()));
	shadowTexture.colorSpace = THREE.SRGBColorSpace;
	const shadowGeometry = keep(new THREE.PlaneGeometry(1.16 * width, 1.13 * height));
	const shadowMaterial = keep(new THREE.MeshBasicMaterial({ map: shadowTexture, transparent: true, depthWrite: false }));
	const pageGeometry = keep(new THREE.PlaneGeometry(width, height));
	const paperMaterials = ['#E5E5E5', '#F8F8F8', '#E5E5E5'].map((colour) => keep(new THREE.MeshBasicMaterial({ color: new THREE.Color(colour) })));

	const sides = ([-1, 1] as const).map((direction) => {
		const group = new THREE.Group();
		group.position.x = (direction * width) / 2;
		const shadow = new THREE.Mesh(shadowGeometry, shadowMaterial);
		shadow.position.z = -0.06;
		group.add(shadow);
		paperMaterials.forEach((material, layer) => {
			const paper = new THREE.Mesh(pageGeometry, material);
			paper.position.set(direction * 0.004 * (layer + 1), -0.004 * (layer + 1), -0.005 * (layer + 1));
			group.add(paper);
		});
		const material = keep(new THREE.MeshBasicMaterial({ color: 0xffffff }));
		const page = new THREE.Mesh(pageGeometry, material);
		page.position.z = 0.003;
		group.add(page);
		book.add(group);
		return { group, page, material };
	});

	const spineTexture = keep(new THREE.CanvasTexture(spineCanvas()));
	spineTexture.colorSpace = THREE.SRGBColorSpace;
	const spine = new THREE.Mesh(
		keep(new THREE.PlaneGeometry(0.14 * width, height)),
		keep(new THREE.MeshBasicMaterial({ map: spineTexture, transparent: true, depthWrite: false }))
	);
	spine.position.z = 0.015;
	book.add(spine);

	// The leaf runs from the spine (x = 0) to the page's outer edge.
	const leafGeometry = keep(new THREE.PlaneGeometry(width, height, 80, 14));
	leafGeometry.translate(width / 2, 0, 0);
	const positions = leafGeometry.getAttribute('position') as Three.BufferAttribute;
	const base = Array.from({ length: positions.count }, (_, index) => ({ u: positions.getX(index) / width, y: positions.getY(index) }));
	const colours = new THREE.BufferAttribute(new Float32Array(positions.count * 3).fill(1), 3);
	leafGeometry.setAttribute('color', colours);
	const leafFront = keep(new THREE.MeshBasicMaterial({ color: 0xffffff, vertexColors: true, side: THREE.FrontSide }));
	const leafBack = keep(new THREE.MeshBasicMaterial({ color: 0xffffff, vertexColors: true, side: THREE.BackSide }));
	const leaf = new THREE.Group();
	leaf.position.z = 0.032;
	leaf.add(new THREE.Mesh(leafGeometry, leafFront), new THREE.Mesh(leafGeometry, leafBack));
	leaf.visible = false;
	book.add(leaf);

	function bend(theta: number): void {
		base.forEach(({ u, y }, index) => {
			const point = leafPoint(u, y, theta, width, height);
			positions.setXYZ(index, point.x, y, point.z);
		});
		positions.needsUpdate = true;
		leafGeometry.computeVertexNormals();
		const normals = leafGeometry.getAttribute('normal');
		for (let index = 0; index < normals.count; index += 1) {
			const shade = 0.91 + 0.09 * Math.abs(normals.getZ(index));
			colours.setXYZ(index, shade, shade, shade);
		}
		colours.needsUpdate = true;
	}

	const textures = new Map<number, Three.Texture>();
	function textureOf(page: Page): Three.Texture {
		let texture = textures.get(page.index);
		if (!texture || texture.image !== page.canvas) {
			texture?.dispose();
			texture = new THREE.CanvasTexture(page.canvas);
			texture.colorSpace = THREE.SRGBColorSpace;
			texture.anisotropy = anisotropy;
			textures.set(page.index, texture);
		}
		return texture;
	}
	/** The back of the leaf is seen from behind, so its picture is mirrored to read the right way. */
	let mirrored: Three.Texture | null = null;
	function mirroredOf(page: Page | null): Three.Texture | null {
		mirrored?.dispose();
		mirrored = null;
		if (!page) return null;
		mirrored = new THREE.CanvasTexture(page.canvas);
		mirrored.colorSpace = THREE.SRGBColorSpace;
		mirrored.anisotropy = anisotropy;
		mirrored.repeat.x = -1;
		mirrored.offset.x = 1;
		return mirrored;
	}
	function setMap(material: Three.MeshBasicMaterial, texture: Three.Texture | null): void {
		if (material.map === texture) return;
		material.map = texture;
		material.needsUpdate = true;
	}
	function setSides(left: Page | null, right: Page | null): void {
		[left, right].forEach((page, side) => {
			sides[side].group.visible = page !== null;
			setMap(sides[side].material, page ? textureOf(page) : null);
		});
		spine.visible = left !== null && right !== null;
	}

	let contextLost = false;
	function draw(): void {
		if (!contextLost) renderer.render(scene, camera);
	}
	function resize(): void {
		const boxWidth = Math.max(1, root.clientWidth);
		const boxHeight = Math.max(1, root.clientHeight);
		renderer.setSize(boxWidth, boxHeight, false);
		camera.aspect = boxWidth / boxHeight;
		camera.position.set(0, 0.08, cameraDistance(width, height, camera.aspect));
		camera.lookAt(0, 0, 0);
		camera.updateProjectionMatrix();
		draw();
	}
	const observer = new ResizeObserver(resize);
	const lost = (event: Event) => {
		event.preventDefault();
		contextLost = true;
		stopTurn();
		onLost();
	};
	canvas.addEventListener('webglcontextlost', lost);
	root.append(canvas);
	observer.observe(root);
	resize();

	let frame = 0;
	let finishTurn: (() => void) | null = null;
	function stopTurn(): void {
		cancelAnimationFrame(frame);
		const finish = finishTurn;
		finishTurn = null;
		finish?.();
	}

	return {
		kind: 'webgl',
		show(spread, [left, right]) {
			leaf.visible = false;
			setSides(left, right);
			book.position.x = bookOffset(spread, width);
			draw();
		},
		turn(from, to, [fromLeft, fromRight], [toLeft, toRight]) {
			const forward = readingIndex(to) > readingIndex(from);
			if (forward) {
				setSides(fromLeft, toRight);
				setMap(leafFront, fromRight ? textureOf(fromRight) : null);
				setMap(leafBack, mirroredOf(toLeft));
			} else {
				setSides(toLeft, fromRight);
				setMap(leafFront, toRight ? textureOf(toRight) : null);
				setMap(leafBack, mirroredOf(fromLeft));
			}
			const start = performance.now();
			const fromX = bookOffset(from, width);
			const toX = bookOffset(to, width);
			leaf.visible = true;
			return new Promise<void>((resolve) => {
				finishTurn = () => {
					leaf.visible = false;
					resolve();
				};
				const step = () => {
					const now = performance.now();
					const eased = easeInOutCubic((now - start) / turnDurationMs);
					bend(forward ? Math.PI * eased : Math.PI * (1 - eased));
					book.position.x = fromX + (toX - fromX) * eased;
					draw();
					if (now - start >= turnDurationMs) stopTurn();
					else frame = requestAnimationFrame(step);
				};
				frame = requestAnimationFrame(step);
			});
		},
		forget(pages) {
			for (const index of pages ?? [...textures.keys()]) {
				const texture = textures.get(index);
				if (!texture) continue;
				for (const side of sides) if (side.material.map === texture) setMap(side.material, null);
				if (leafFront.map === texture) setMap(leafFront, null);
				texture.dispose();
				textures.delete(index);
			}
		},
		destroy() {
			stopTurn();
			observer.disconnect();
			canvas.removeEventListener('webglcontextlost', lost);
			for (const texture of textures.values()) texture.dispose();
			textures.clear();
			mirrored?.dispose();
			for (const each of disposables) each.dispose();
			renderer.dispose();
			renderer.forceContextLoss();
			canvas.remove();
		}
	};
}

/** Where a spread comes in reading order: its first page (a back cover's only page). */
function readingIndex(spread: Spread): number {
	return spread[0] ?? -1;
}

/** The flat two-page spread; a turn is a short fade and tilt where element animations exist. */
function createFlatView(root: HTMLElement, format: { pageWidth: number; pageHeight: number }): BookView {
	const aspect = format.pageWidth / format.pageHeight;
	const stage = document.createElement('div');
	Object.assign(stage.style, { position: 'absolute', inset: '0', display: 'flex', alignItems: 'center', justifyContent: 'center', perspective: '1600px' });
	const row = document.createElement('div');
	Object.assign(row.style, { display: 'flex', flex: 'none' });
	const canvases = [0, 1].map(() => {
		const canvas = document.createElement('canvas');
		canvas.setAttribute('aria-hidden', 'true');
		Object.assign(canvas.style, { display: 'block', background: '#fff', boxShadow: '0 6px 18px rgba(0,0,0,0.18)', visibility: 'hidden' });
		row.append(canvas);
		return canvas;
	});
	stage.append(row);
	root.append(stage);
	let spread: Spread = [null, null];
	let pageWidth = 1;

	function layout(): void {
		const size = flatViewSize(root.clientWidth, root.clientHeight, aspect);
		pageWidth = size.pageWidth;
		row.style.width = `${size.width}px`;
		row.style.height = `${size.height}px`;
		for (const canvas of canvases) {
			canvas.style.width = `${size.pageWidth}px`;
			canvas.style.height = `${size.height}px`;
		}
		row.style.translate = `${bookOffset(spread, pageWidth)}px 0`;
	}
	function show(next: Spread, pages: SidePages): void {
		spread = next;
		pages.forEach((page, side) => {
			const canvas = canvases[side];
			if (!page) {
				canvas.style.visibility = 'hidden';
				return;
			}
			canvas.width = page.canvas.width;
			canvas.height = page.canvas.height;
			canvas.getContext('2d')?.drawImage(page.canvas, 0, 0);
			canvas.style.visibility = 'visible';
		});
		layout();
	}
	const observer = new ResizeObserver(layout);
	observer.observe(root);
	layout();
	let running: Animation | null = null;

	async function play(keyframes: Keyframe[], duration: number, easing: string): Promise<void> {
		running = row.animate(keyframes, { duration, easing, fill: 'forwards' });
		try {
			await running.finished;
		} catch {
			// Cancelled by destroy: the turn simply ends.
		}
	}

	return {
		kind: '2d',
		show,
		async turn(from, to, _fromPages, toPages) {
			if (typeof row.animate !== 'function') {
				show(to, toPages);
				return;
			}
			// Tilt away from the direction of travel, as a page lifting would.
			const tilt = readingIndex(to) > readingIndex(from) ? 8 : -8;
			await play([{ opacity: 1, transform: 'rotateY(0deg)' }, { opacity: 0.3, transform: `rotateY(${tilt}deg)` }], 150, 'ease-in');
			if (!row.isConnected) return;
			show(to, toPages);
			await play([{ opacity: 0.3, transform: `rotateY(${tilt}deg)` }, { opacity: 1, transform: 'rotateY(0deg)' }], 180, 'ease-out');
			running?.cancel();
			running = null;
		},
		forget() {},
		destroy() {
			running?.cancel();
			observer.disconnect();
			for (const canvas of canvases) releaseCanvas(canvas);
			stage.remove();
		}
	};
}

/**
 * Builds the preview inside the container and shows the front cover.
 * Resolves once the first spread is on screen; fails at once when the signal
 * is already aborted, and with the first failure of the set-up or the first
 * pages (the preview is destroyed first). The 3D view is tried first; when it
 * cannot be set up the flat one is used.
 */
export async function createBookPreview(
	container: HTMLElement,
	zine: ZineDocument,
	mediaById: ZineMediaMap,
	options: BookPreviewOptions = {}
): Promise<BookPreview> {
	const { signal } = options;
	if (signal?.aborted) throw aborted();
	const format = paperFormat(zine);
	const spreads = readingSpreads(zine.pages.length);

	const root = document.createElement('div');
	root.className = 'zine-book-preview';
	Object.assign(root.style, { position: 'relative', width: '100%', height: '100%', minHeight: '240px', overflow: 'hidden', touchAction: 'pan-y', userSelect: 'none' });
	root.setAttribute('role', 'img');
	root.setAttribute('aria-label', initialPreviewLabel);
	container.append(root);

	let view: BookView | null = null;
	let destroyed = false;
	let started = false;
	let busy = true;
	let current = 0;
	let currentKey = mediaKey(mediaById);
	let pendingMedia: ZineMediaMap | null = null;
	let generation = 0;
	const cache = new Map<number, Promise<HTMLCanvasElement>>();

	function newRenderer(map: ZineMediaMap): ZinePageRenderer {
		const mine = (generation += 1);
		// Only the newest renderer speaks: an older one may still be finishing a page nobody waits for.
		return new ZinePageRenderer(map, (id, url) => {
			if (mine === generation && !destroyed) options.onFallback?.(id, url);
		}, 'screen');
	}
	let renderer = newRenderer(mediaById);

	function pageCanvas(index: number): Promise<HTMLCanvasElement> {
		const cached = cache.get(index);
		if (cached) return cached;
		const rendering = renderer.render(zine, index, previewDpi);
		cache.set(index, rendering);
		// A failed page is dropped so that the next showing tries again.
		rendering.catch(() => {
			if (cache.get(index) === rendering) cache.delete(index);
		});
		return rendering;
	}

	async function pagesOf(spread: Spread): Promise<SidePages> {
		const [left, right] = await Promise.all(spread.map((index) => (index === null ? null : pageCanvas(index).then((canvas) => ({ index, canvas })))));
		return [left, right];
	}

	function dropCached(pages: readonly number[]): void {
		for (const index of pages) {
			const entry = cache.get(index);
			cache.delete(index);
			entry?.then(releaseCanvas, () => {});
		}
		view?.forget(pages);
	}

	function updateState(): void {
		root.setAttribute('aria-label', spreadLabel(spreads[current]));
		root.dataset.previewSpread = String(current);
		if (view) root.dataset.previewRenderer = view.kind;
	}

	async function showCurrent(): Promise<void> {
		const pages = await pagesOf(spreads[current]);
		if (!destroyed) view?.show(spreads[current], pages);
	}

	function applyMedia(): void {
		const map = pendingMedia;
		pendingMedia = null;
		if (!map || destroyed) return;
		renderer = newRenderer(map);
		dropCached([...cache.keys()]);
		view?.forget();
		showCurrent().catch((error) => {
			if (!destroyed) options.onError?.(asError(error));
		});
	}

	function setBusy(value: boolean): void {
		busy = value;
		if (value) root.setAttribute('aria-busy', 'true');
		else root.removeAttribute('aria-busy');
	}

	async function turnTo(requested: number): Promise<void> {
		const target = turnTarget(requested, spreads.length);
		if (destroyed || busy || !started || !view || target === null || target === current) return;
		setBusy(true);
		try {
			const from = spreads[current];
			const to = spreads[target];
			if (prefersReducedMotion()) {
				const toPages = await pagesOf(to);
				if (destroyed) return;
				view.show(to, toPages);
			} else {
				const [fromPages, toPages] = await Promise.all([pagesOf(from), pagesOf(to)]);
				if (destroyed) return;
				// Destroying the preview stops the animation and resolves this wait.
				await view.turn(from, to, fromPages, toPages);
				if (destroyed) return;
				view.show(to, toPages);
			}
			current = target;
			updateState();
			options.onChange?.(current, spreads.length);
			for (const near of [current - 1, current + 1])
				for (const index of spreads[near] ?? []) if (index !== null) pageCanvas(index).catch(() => {});
			const drop = pagesToDrop(cache.keys(), spreads, current);
			if (drop.length > 0) dropCached(drop);
		} catch (error) {
			if (destroyed) return;
			await showCurrent().catch(() => {});
			options.onError?.(asError(error));
		} finally {
			if (!destroyed) {
				setBusy(false);
				applyMedia();
			}
		}
	}

	function destroy(): void {
		if (destroyed) return;
		destroyed = true;
		signal?.removeEventListener('abort', destroy);
		root.removeEventListener('pointerdown', press);
		root.removeEventListener('pointerup', release);
		root.removeEventListener('pointercancel', endGesture);
		root.removeEventListener('pointerleave', endGesture);
		view?.destroy();
		view = null;
		dropCached([...cache.keys()]);
		root.remove();
	}

	let gesture: { id: number; x: number; y: number } | null = null;
	function press(event: PointerEvent): void {
		if (event.button !== 0 || !event.isPrimary) return;
		gesture = { id: event.pointerId, x: event.clientX, y: event.clientY };
	}
	function release(event: PointerEvent): void {
		if (!gesture || event.pointerId !== gesture.id) return;
		const bounds = root.getBoundingClientRect();
		const turn = classifyGesture({ dx: event.clientX - gesture.x, dy: event.clientY - gesture.y, x: event.clientX - bounds.left, width: bounds.width });
		gesture = null;
		if (turn === 'next') void turnTo(current + 1);
		else if (turn === 'previous') void turnTo(current - 1);
	}
	function endGesture(): void {
		gesture = null;
	}

	signal?.addEventListener('abort', destroy);
	root.addEventListener('pointerdown', press);
	root.addEventListener('pointerup', release);
	root.addEventListener('pointercancel', endGesture);
	root.addEventListener('pointerleave', endGesture);

	try {
		try {
			view = await createWebglView(root, format, () => {
				if (!destroyed) options.onError?.(new Error(previewInterruptedMessage));
			});
		} catch {
			// No WebGL here (or three.js failed to load): the flat spread shows the same pages.
			if (destroyed) throw aborted();
			view = createFlatView(root, format);
		}
		if (destroyed) {
			view.destroy();
			throw aborted();
		}
		const pages = await pagesOf(spreads[0]);
		if (destroyed) throw aborted();
		view.show(spreads[0], pages);
		await nextFrame();
		if (destroyed) throw aborted();
		started = true;
		updateState();
		setBusy(false);
		options.onReady?.({ renderer: view.kind });
		applyMedia();
	} catch (error) {
		destroy();
		throw asError(error);
	}

	return {
		updateMedia(map) {
			if (destroyed) return;
			const key = mediaKey(map);
			if (key === currentKey) return;
			currentKey = key;
			pendingMedia = map;
			if (!busy) applyMedia();
		},
		next: () => turnTo(current + 1),
		previous: () => turnTo(current - 1),
		destroy
	};
}
