/**
 * Following one open subject (a stack or board in an editor): other clients'
 * actions from the realtime socket are buffered and applied in version order;
 * a gap, a conflict, a reconnection, window focus or a "content:changed" push
 * reloads the subject from the service instead. While own actions are on
 * their way nothing foreign is applied; the watcher reloads once they settle.
 * Every handler only queues a task on the watcher's own chain, so its work
 * runs one task at a time. Also the editors' undo shortcut. Runs on the
 * page's single thread; the socket and the window come in as small seams.
 */
import { actionEventNames, actionProcessor, type ActionProcessor, type ActionSubjectRef } from './action-engine';
import type { ActionRecord } from './content-types';

/** The part of the realtime socket the watcher uses. */
export interface ActionSocket {
	on(event: string, handler: (...args: never[]) => void): unknown;
	off(event: string, handler: (...args: never[]) => void): unknown;
}

export interface ActionSubjectWatcherOptions {
	objectType: string;
	objectId: string;
	socket: ActionSocket;
	/** Told about every valid socket action of this subject, before it is applied. */
	onAction?(action: ActionRecord): void;
	/** The engine (the page's one by default). */
	processor?: ActionProcessor;
	/** The window (its events, "focus"); the engine's event target by default. */
	events?: EventTarget;
}

interface ContentChanged {
	entityType?: unknown;
	id?: unknown;
	category?: unknown;
}

export class ActionSubjectWatcher {
	private readonly objectType: string;
	private readonly objectId: string;
	private readonly socket: ActionSocket;
	private readonly onAction: ((action: ActionRecord) => void) | undefined;
	private readonly processor: ActionProcessor;
	private readonly events: EventTarget;
	private chain: Promise<void> = Promise.resolve();
	private disposed = false;
	private reloadAfterPending = false;
	private readonly buffer = new Map<number, ActionRecord>();

	constructor(options: ActionSubjectWatcherOptions) {
		this.objectType = options.objectType;
		this.objectId = options.objectId;
		this.socket = options.socket;
		this.onAction = options.onAction;
		this.processor = options.processor ?? actionProcessor;
		this.events = options.events ?? this.processor.events;
	}

	private get actionsEvent(): string {
		return `${this.objectType}:${this.objectId}:actions`;
	}

	watch(): void {
		this.disposed = false;
		this.events.removeEventListener(actionEventNames.versionGap, this.handleSubjectEvent);
		this.events.removeEventListener(actionEventNames.pendingChanged, this.handleSubjectEvent);
		this.events.removeEventListener(actionEventNames.reloadRequested, this.handleSubjectEvent);
		this.events.removeEventListener('focus', this.handleFocus);
		this.events.addEventListener(actionEventNames.versionGap, this.handleSubjectEvent);
		this.events.addEventListener(actionEventNames.pendingChanged, this.handleSubjectEvent);
		this.events.addEventListener(actionEventNames.reloadRequested, this.handleSubjectEvent);
		this.events.addEventListener('focus', this.handleFocus);
		// Removed first, so that repeated calls do not double the handlers.
		this.socket.off('connect', this.handleConnect);
		this.socket.off('content:changed', this.handleContentChanged);
		this.socket.off(this.actionsEvent, this.handleSocketAction);
		this.socket.on('connect', this.handleConnect);
		this.socket.on('content:changed', this.handleContentChanged);
		this.socket.on(this.actionsEvent, this.handleSocketAction);
	}

	dispose(): void {
		this.disposed = true;
		this.buffer.clear();
		this.reloadAfterPending = false;
		this.events.removeEventListener(actionEventNames.versionGap, this.handleSubjectEvent);
		this.events.removeEventListener(actionEventNames.pendingChanged, this.handleSubjectEvent);
		this.events.removeEventListener(actionEventNames.reloadRequested, this.handleSubjectEvent);
		this.events.removeEventListener('focus', this.handleFocus);
		this.socket.off('connect', this.handleConnect);
		this.socket.off('content:changed', this.handleContentChanged);
		this.socket.off(this.actionsEvent, this.handleSocketAction);
	}

	/** Resolves once every task queued so far has run (for callers that must wait, and tests). */
	idle(): Promise<void> {
		return this.chain;
	}

	private readonly handleSubjectEvent = (event: Event): void => {
		const detail = (event as CustomEvent<ActionSubjectRef>).detail;
		if (!detail || detail.objectType !== this.objectType || detail.objectId !== this.objectId) return;
		if (event.type === actionEventNames.pendingChanged) this.enqueue(() => this.pendingSettled());
		else this.enqueue(() => this.reload());
	};

	private readonly handleFocus = (): void => this.enqueue(() => this.reload());
	private readonly handleConnect = (): void => this.enqueue(() => this.reload());

	private readonly handleContentChanged = (change: ContentChanged): void => {
		if (change?.entityType !== this.objectType || change.id !== this.objectId) return;
		// Edits arrive as actions; only other changes (published, moved, ...) need a fresh copy.
		if (change.category === 'edited') return;
		this.enqueue(() => this.reload());
	};

	private readonly handleSocketAction = (action: ActionRecord): void => {
		this.enqueue(() => this.receive(action));
	};

	private enqueue(task: () => Promise<void>): void {
		this.chain = this.chain.then(async () => {
			try {
				await task();
			} catch (error) {
				if (this.disposed) return;
				console.error('ActionSubjectWatcher: queued task failed', error);
				await this.reload();
			}
		});
	}

	private clientVersion(): number {
		return this.processor.clientSubject(this.objectType).currentVersion(this.objectId) ?? 0;
	}

	private hasPending(): boolean {
		return this.processor.hasPendingActions(this.objectType, this.objectId);
	}

	private isForThisSubject(action: ActionRecord | null | undefined): action is ActionRecord {
		if (!action || typeof action !== 'object') return false;
		const subjectId = action.objectId || action.stackId;
		return subjectId === this.objectId && Number.isInteger(action.version) && action.version > 0;
	}

	private async receive(action: ActionRecord): Promise<void> {
		if (this.disposed || !this.isForThisSubject(action)) return;
		this.onAction?.(action);
		// The send path reconciles own actions.
		if (this.processor.isActionPending(action.id)) return;
		if (action.version <= this.clientVersion()) return;
		if (this.hasPending()) {
			this.reloadAfterPending = true;
			this.buffer.clear();
		} else if (this.reloadAfterPending) {
			await this.reload();
		} else {
			this.buffer.set(action.version, action);
			await this.applyBuffer();
		}
	}

	private async pendingSettled(): Promise<void> {
		if (this.disposed || this.hasPending()) return;
		if (this.reloadAfterPending) await this.reload();
		else await this.applyBuffer();
	}

	private dropApplied(): void {
		const current = this.clientVersion();
		for (const version of [...this.buffer.keys()]) if (version <= current) this.buffer.delete(version);
	}

	private async applyBuffer(): Promise<void> {
		if (this.hasPending()) {
			this.reloadAfterPending = true;
			this.buffer.clear();
			return;
		}
		this.dropApplied();
		while (this.buffer.size > 0) {
			const next = this.clientVersion() + 1;
			const action = this.buffer.get(next);
			if (!action) {
				await this.reload();
				return;
			}
			this.buffer.delete(next);
			try {
				// Socket records are processed actions; marking them so keeps a
				// malformed push from being sent back to the service as a new edit.
				await this.processor.pushAction({ ...action, objectType: this.objectType, isProcessed: true });
			} catch (error) {
				console.error('ActionSubjectWatcher: pushAction failed', error);
				await this.reload();
				return;
			}
			if (this.disposed) return;
			if (this.clientVersion() < next) {
				console.error(`ActionSubjectWatcher: action ${action.id || next} did not advance the subject version`);
				await this.reload();
				return;
			}
			if (this.hasPending()) {
				this.reloadAfterPending = true;
				this.buffer.clear();
				return;
			}
			this.dropApplied();
		}
	}

	private async reload(): Promise<void> {
		if (this.disposed) return;
		if (this.hasPending()) {
			this.reloadAfterPending = true;
			return;
		}
		const startVersion = this.clientVersion();
		let valid = true;
		// Turns false for good once own actions start or the version moves while the read is out.
		const stillValid = (): boolean => {
			if (valid && (this.disposed || this.hasPending() || this.clientVersion() !== startVersion)) valid = false;
			return valid && !this.disposed;
		};
		try {
			await this.processor.clientSubject(this.objectType).reload(this.objectId, stillValid);
		} catch (error) {
			if (!this.disposed) console.error('ActionSubjectWatcher: reload failed', error);
			return;
		}
		if (this.hasPending()) {
			this.reloadAfterPending = true;
			return;
		}
		if (!valid) {
			this.reloadAfterPending = true;
			this.enqueue(() => this.reload());
			return;
		}
		this.buffer.clear();
		this.reloadAfterPending = false;
	}
}

/** The parts of a keydown event the undo shortcut reads. */
export interface UndoKeyEvent {
	code: string;
	shiftKey: boolean;
	altKey: boolean;
	metaKey: boolean;
	ctrlKey: boolean;
	target: unknown;
	preventDefault(): void;
}

const applePlatform = /Mac|iPhone|iPad|iPod/;

function isEditableTarget(target: unknown): boolean {
	const element = target as { tagName?: unknown; isContentEditable?: unknown } | null;
	if (!element || typeof element !== 'object') return false;
	const tag = typeof element.tagName === 'string' ? element.tagName.toUpperCase() : '';
	return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || element.isContentEditable === true;
}

/** Which history step a key press asks for: Cmd (Apple) or Ctrl (elsewhere) with Z is undo, with Shift+Z or (not on Apple) Y redo. */
export function historyStepOf(event: UndoKeyEvent, platform: string): 'undo' | 'redo' | null {
	const apple = applePlatform.test(platform);
	if (event.altKey || (apple ? !event.metaKey || event.ctrlKey : !event.ctrlKey || event.metaKey)) return null;
	if (event.code === 'KeyZ') return event.shiftKey ? 'redo' : 'undo';
	if (event.code === 'KeyY' && !apple && !event.shiftKey) return 'redo';
	return null;
}

/**
 * A keydown handler for the editors: Cmd+Z on Apple platforms, Ctrl+Z elsewhere,
 * outside text fields and editable content, undoes the subject's last action when it
 * can; with `redo`, Cmd+Shift+Z (Ctrl+Shift+Z or Ctrl+Y elsewhere) takes the last
 * undo back. A text field keeps the keys for its own history. Quick presses are each
 * taken in order: a press while an earlier press's step is still saving waits for it.
 */
export function undoShortcutHandler(
	getSubject: () => ActionSubjectRef | null | undefined,
	options: { processor?: ActionProcessor; platform?: string; redo?: boolean } = {}
): (event: UndoKeyEvent) => void {
	const processor = options.processor ?? actionProcessor;
	// Steps of earlier presses still on their way, per subject. While one runs the engine
	// reports the subject as busy, yet the next press belongs after it in the session's queue.
	const running = new Map<string, number>();
	return (event) => {
		const platform = options.platform ?? (globalThis as { navigator?: { platform?: string } }).navigator?.platform ?? '';
		const step = historyStepOf(event, platform);
		if (!step || (step === 'redo' && !options.redo)) return;
		if (isEditableTarget(event.target)) return;
		const subject = getSubject();
		if (!subject) return;
		const { objectType, objectId } = subject;
		const key = `${objectType}:${objectId}`;
		const earlier = running.get(key) ?? 0;
		const possible = step === 'undo' ? processor.canUndoLastAction(objectType, objectId) : processor.canRedoLastUndo(objectType, objectId);
		if (earlier === 0 && !possible) return;
		event.preventDefault();
		running.set(key, earlier + 1);
		const done = step === 'undo' ? processor.undoLastAction(objectType, objectId) : processor.redoLastUndo(objectType, objectId);
		void done.finally(() => {
			const left = (running.get(key) ?? 1) - 1;
			if (left > 0) running.set(key, left);
			else running.delete(key);
		});
	};
}
