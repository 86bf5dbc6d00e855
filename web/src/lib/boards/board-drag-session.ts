/**
 * One pointer drag on a board surface (`startBoardDrag`): starts after a
 * movement threshold, captures the pointer, suppresses text selection and
 * native dragging, marks the body "board-is-dragging" while it drags, and ends
 * in a drop or a cancel. Escape, window blur, the page being hidden, a pointer
 * cancel or a lost capture with buttons pressed cancel it; buttons found
 * released without a pointer-up end it as cancelled after 100 ms. Only one
 * session runs at a time. Page thread only.
 */

export interface BoardDragPointer {
	clientX: number;
	clientY: number;
	altKey: boolean;
	shiftKey: boolean;
	metaKey: boolean;
	ctrlKey: boolean;
}

export interface BoardDragHandlers {
	/** Movement needed before the drag starts (px); 4 by default. */
	threshold?: number;
	/** The drag started (the pointer passed the threshold). */
	onstart?(pointer: BoardDragPointer): void;
	onmove?(pointer: BoardDragPointer): void;
	/** Released after the drag started. */
	ondrop?(pointer: BoardDragPointer): void;
	/** Released before the threshold was passed. */
	onclick?(pointer: BoardDragPointer): void;
	/** Cancelled, before or after the start. */
	oncancel?(): void;
}

export interface BoardDragSession {
	readonly started: boolean;
	cancel(): void;
}

let running: BoardDragSession | null = null;

export function boardDragRunning(): boolean {
	return running !== null;
}

function pointerOf(event: PointerEvent | MouseEvent): BoardDragPointer {
	return { clientX: event.clientX, clientY: event.clientY, altKey: event.altKey, shiftKey: event.shiftKey, metaKey: event.metaKey, ctrlKey: event.ctrlKey };
}

/** Starts a session for a pointer press; null for a non-primary button or while another session runs. */
export function startBoardDrag(event: PointerEvent, handlers: BoardDragHandlers): BoardDragSession | null {
	if (event.button !== 0 || running) return null;
	const element = event.currentTarget instanceof HTMLElement ? event.currentTarget : event.target instanceof HTMLElement ? event.target : null;
	if (!element) return null;
	const threshold = handlers.threshold ?? 4;
	const pointerId = event.pointerId;
	const start = { x: event.clientX, y: event.clientY };
	let started = false;
	let ended = false;
	let releaseTimer: ReturnType<typeof setTimeout> | null = null;
	let last = pointerOf(event);

	try {
		element.setPointerCapture(pointerId);
	} catch {
		// Capture is refused for a pointer that is already up; the window listeners still see it.
	}

	const finish = () => {
		ended = true;
		running = null;
		window.removeEventListener('pointermove', onMove, true);
		window.removeEventListener('pointerup', onUp, true);
		window.removeEventListener('pointercancel', onCancelEvent, true);
		window.removeEventListener('keydown', onKey, true);
		window.removeEventListener('blur', onCancelEvent);
		document.removeEventListener('visibilitychange', onVisibility);
		document.removeEventListener('selectstart', prevent, true);
		document.removeEventListener('dragstart', prevent, true);
		element.removeEventListener('lostpointercapture', onLostCapture);
		if (releaseTimer) clearTimeout(releaseTimer);
		document.body.classList.remove('board-is-dragging');
		try {
			if (element.hasPointerCapture(pointerId)) element.releasePointerCapture(pointerId);
		} catch {
			// Already released.
		}
	};

	const cancel = () => {
		if (ended) return;
		finish();
		handlers.oncancel?.();
	};

	function prevent(event: Event) {
		event.preventDefault();
	}

	function onMove(event: PointerEvent) {
		if (event.pointerId !== pointerId) return;
		if (event.buttons === 0) {
			// The release went somewhere we could not see; give a pointer-up 100 ms to arrive.
			releaseTimer ??= setTimeout(cancel, 100);
			return;
		}
		if (releaseTimer) {
			clearTimeout(releaseTimer);
			releaseTimer = null;
		}
		last = pointerOf(event);
		if (!started) {
			if (Math.hypot(event.clientX - start.x, event.clientY - start.y) < threshold) return;
			started = true;
			document.body.classList.add('board-is-dragging');
			window.getSelection()?.removeAllRanges();
			handlers.onstart?.(last);
		}
		handlers.onmove?.(last);
	}

	function onUp(event: PointerEvent) {
		if (event.pointerId !== pointerId) return;
		last = pointerOf(event);
		const wasStarted = started;
		finish();
		if (wasStarted) handlers.ondrop?.(last);
		else handlers.onclick?.(last);
	}

	function onCancelEvent() {
		cancel();
	}

	function onKey(event: KeyboardEvent) {
		if (event.key !== 'Escape') return;
		event.preventDefault();
		event.stopPropagation();
		cancel();
	}

	function onVisibility() {
		if (document.visibilityState === 'hidden') cancel();
	}

	function onLostCapture(event: PointerEvent) {
		if (event.buttons !== 0) cancel();
	}

	window.addEventListener('pointermove', onMove, true);
	window.addEventListener('pointerup', onUp, true);
	window.addEventListener('pointercancel', onCancelEvent, true);
	window.addEventListener('keydown', onKey, true);
	window.addEventListener('blur', onCancelEvent);
	document.addEventListener('visibilitychange', onVisibility);
	document.addEventListener('selectstart', prevent, true);
	document.addEventListener('dragstart', prevent, true);
	element.addEventListener('lostpointercapture', onLostCapture);

	const session: BoardDragSession = {
		get started() {
			return started;
		},
		cancel
	};
	running = session;
	return session;
}
