// What a test file leaves behind in a worker it shares with the files after it: plain globals it
// added, listeners it left on the window or the document, and real timers still pending. Each
// would reach the next file (a listener of an old module instance answering that file's events,
// a timer firing into its mocks). The tracker watches one scope (globalThis in the tests, a
// stand-in in its own test) from the moment it is installed; `beginFile` starts a file's account
// and `putBack` removes what that file left and names it. Runs on the test's own thread only.
//
// Only what the app's and the tests' own modules made is removed: those are evaluated afresh for
// each file, so what they left belongs to nobody any more. What the libraries under node_modules
// and the runtime made stays, since those modules live on into the next file and keep books on
// their own timers and listeners (jsdom's animation-frame timer, user-event's focus listeners,
// the sockets of fetch and ws); so do the globals libraries write as they load.

type TimerHandle = ReturnType<typeof setTimeout>;

// Libraries that keep something of their own on the global object as they load, once per worker:
// Svelte's rune guards and its version record, zod's registry and settings, and tslib's helpers
// (the CommonJS tslib that pdf-lib loads writes them to the global as well as to its exports).
const library_global = /^(\$[a-z]+|__svelte|__zod_[A-Za-z]+|__[a-z][A-Za-z]*)$/;

// Where the code that made a timer or a listener lives, from its first frame outside this file.
type Maker = 'test' | 'app' | 'library';

interface Made {
	what: string;
	madeAt: Error;
}

interface PendingTimer extends Made {
	kind: 'setTimeout' | 'setInterval';
}

interface HeldListener extends Made {
	target: EventTarget;
	type: string;
	listener: EventListenerOrEventListenerObject;
	capture: boolean;
	// Follows a `once` listener, which the target drops by itself after the event.
	onceFollower?: EventListener;
}

// The scope's own parts that the tracker wraps; globalThis has them all.
export interface TrackedScope {
	setTimeout: typeof setTimeout;
	setInterval: typeof setInterval;
	clearTimeout: typeof clearTimeout;
	clearInterval: typeof clearInterval;
}

// What a file left, each named with where it was made. `byTheTests` are the globals and what the
// test files' own code made: a test takes those away itself.
export interface Left {
	byTheTests: string[];
	byTheApp: string[];
}

function makerFrame(madeAt: Error): string {
	const frames = (madeAt.stack ?? '').split('\n').slice(1);
	const frame = frames.find((line) => !/\/test-file-leftovers\.ts:/.test(line)) ?? '';
	return frame.trim().replace(/^at /, '');
}

export function makerOf(frame: string): Maker {
	if (frame === '' || frame.includes('/node_modules/') || frame.includes('node:')) return 'library';
	return /\.test\.ts:\d+/.test(frame) ? 'test' : 'app';
}

function captureOf(options: boolean | AddEventListenerOptions | EventListenerOptions | undefined): boolean {
	return typeof options === 'boolean' ? options : !!options?.capture;
}

export class TestFileLeftovers {
	readonly #scope: TrackedScope & Record<string, unknown>;
	#globalsBefore = new Set<string>();
	readonly #timers = new Map<TimerHandle, PendingTimer>();
	#listeners: HeldListener[] = [];
	readonly #clearTimeout: typeof clearTimeout;
	readonly #clearInterval: typeof clearInterval;

	constructor(scope: TrackedScope, eventTargets: Record<string, EventTarget>) {
		this.#scope = scope as TrackedScope & Record<string, unknown>;
		this.#clearTimeout = scope.clearTimeout;
		this.#clearInterval = scope.clearInterval;
		this.#wrapTimers();
		for (const [name, target] of Object.entries(eventTargets)) this.#wrapListeners(name, target);
	}

	// Starts the account of a file: what it adds from now on is its own.
	beginFile(): void {
		this.#globalsBefore = new Set(Object.getOwnPropertyNames(this.#scope));
		this.#timers.clear();
		this.#listeners = [];
	}

	// Removes every global, listener and pending timer the file's own code added and left, names
	// each, and starts a new account.
	putBack(): Left {
		const left: Left = { byTheTests: [], byTheApp: [] };
		for (const name of Object.getOwnPropertyNames(this.#scope)) {
			if (this.#globalsBefore.has(name) || library_global.test(name)) continue;
			const removed = Reflect.deleteProperty(this.#scope, name);
			left.byTheTests.push(`the global "${name}"${removed ? '' : ' (it cannot be deleted)'}`);
		}
		const putBack = (made: Made, remove: () => void) => {
			const frame = makerFrame(made.madeAt);
			const maker = makerOf(frame);
			if (maker === 'library') return;
			remove();
			(maker === 'test' ? left.byTheTests : left.byTheApp).push(`${made.what}, made at ${frame}`);
		};
		for (const held of this.#listeners)
			putBack(held, () => {
				// As an object: Node's own EventTarget takes no bare boolean for removal.
				held.target.removeEventListener(held.type, held.listener, { capture: held.capture });
				if (held.onceFollower) held.target.removeEventListener(held.type, held.onceFollower, { capture: held.capture });
			});
		for (const [handle, timer] of this.#timers)
			putBack(timer, () => (timer.kind === 'setTimeout' ? this.#clearTimeout(handle) : this.#clearInterval(handle)));
		this.beginFile();
		return left;
	}

	#wrapTimers(): void {
		const scope = this.#scope;
		const timers = this.#timers;
		const realSetTimeout = scope.setTimeout;
		const realSetInterval = scope.setInterval;
		const realClearTimeout = scope.clearTimeout;
		const realClearInterval = scope.clearInterval;
		// Node's handles are objects that also clear by their number.
		const forget = (handle: unknown) => {
			if (timers.delete(handle as TimerHandle) || typeof handle !== 'number') return;
			for (const known of timers.keys()) if (Number(known) === handle) timers.delete(known);
		};
		const wrappedSetTimeout = (callback: unknown, delay?: number, ...args: unknown[]) => {
			if (typeof callback !== 'function') return Reflect.apply(realSetTimeout, scope, [callback, delay, ...args]);
			const madeAt = new Error();
			const handle: TimerHandle = Reflect.apply(realSetTimeout, scope, [
				(...given: unknown[]) => {
					timers.delete(handle);
					return Reflect.apply(callback, undefined, given);
				},
				delay,
				...args
			]);
			timers.set(handle, { kind: 'setTimeout', what: `a pending setTimeout of ${delay ?? 0} ms`, madeAt });
			return handle;
		};
		const wrappedSetInterval = (callback: unknown, delay?: number, ...args: unknown[]) => {
			const madeAt = new Error();
			const handle: TimerHandle = Reflect.apply(realSetInterval, scope, [callback, delay, ...args]);
			timers.set(handle, { kind: 'setInterval', what: `a running setInterval of ${delay ?? 0} ms`, madeAt });
			return handle;
		};
		// Their promise forms (`util.promisify(setTimeout)`) stay the real ones.
		Object.assign(wrappedSetTimeout, realSetTimeout);
		Object.assign(wrappedSetInterval, realSetInterval);
		scope.setTimeout = wrappedSetTimeout as unknown as typeof setTimeout;
		scope.setInterval = wrappedSetInterval as unknown as typeof setInterval;
		scope.clearTimeout = ((handle?: TimerHandle) => {
			forget(handle);
			realClearTimeout(handle);
		}) as typeof clearTimeout;
		scope.clearInterval = ((handle?: TimerHandle) => {
			forget(handle);
			realClearInterval(handle);
		}) as typeof clearInterval;
	}

	#wrapListeners(targetName: string, target: EventTarget): void {
		const realAdd = target.addEventListener.bind(target);
		const realRemove = target.removeEventListener.bind(target);
		const forget = (type: string, listener: EventListenerOrEventListenerObject, capture: boolean) => {
			const same = (held: HeldListener) =>
				held.target === target && held.type === type && held.listener === listener && held.capture === capture;
			for (const held of this.#listeners.filter(same))
				if (held.onceFollower) realRemove(type, held.onceFollower, { capture });
			this.#listeners = this.#listeners.filter((held) => !same(held));
		};
		target.addEventListener = (
			type: string,
			listener: EventListenerOrEventListenerObject | null,
			options?: boolean | AddEventListenerOptions
		) => {
			const madeAt = new Error();
			realAdd(type, listener, options);
			const signal = typeof options === 'object' ? options.signal : undefined;
			if (!listener || signal?.aborted) return;
			const capture = captureOf(options);
			forget(type, listener, capture);
			const held: HeldListener = { what: `a "${type}" listener on the ${targetName}`, target, type, listener, capture, madeAt };
			// The target drops these by itself: once after the event, and when their signal aborts.
			if (typeof options === 'object' && options.once) {
				held.onceFollower = () => forget(type, listener, capture);
				realAdd(type, held.onceFollower, { capture, once: true });
			}
			signal?.addEventListener('abort', () => forget(type, listener, capture), { once: true });
			this.#listeners.push(held);
		};
		target.removeEventListener = (
			type: string,
			listener: EventListenerOrEventListenerObject | null,
			options?: boolean | EventListenerOptions
		) => {
			realRemove(type, listener, options);
			if (listener) forget(type, listener, captureOf(options));
		};
	}
}
