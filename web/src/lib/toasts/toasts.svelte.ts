// `toasts`: the page's one list of short outcome messages. Any code may push, update
// or remove a toast; `ToastContainer` renders the list. Runs on the main thread only;
// each toast with a delay owns one timer, cleared when it goes early.

export type ToastType = 'info' | 'success' | 'error' | 'warning' | 'progress';

export interface ToastAction {
	label: string;
	callback: () => void;
}

export interface Toast {
	id: string;
	message: string;
	type: ToastType;
	/** Milliseconds until the toast removes itself; 0 keeps it until removed. */
	delay: number;
	title?: string;
	/** A sprite icon shown instead of the type's own icon. */
	icon?: string;
	action?: ToastAction;
}

export type ToastInput = Partial<Omit<Toast, 'id'>>;

export const defaultToastDelay = 5000;

type Subscriber = (toasts: Toast[]) => void;

export class ToastStore {
	#toasts = $state<Toast[]>([]);
	#counter = 0;
	#timers = new Map<string, ReturnType<typeof setTimeout>>();
	#subscribers = new Set<Subscriber>();

	/** The toasts in the order they were pushed. */
	get toasts(): Toast[] {
		return this.#toasts;
	}

	/** Adds a toast with the defaults filled in and returns its id. */
	push(input: ToastInput): string {
		const id = `toast${this.#counter++}`;
		const delay = input.delay ?? defaultToastDelay;
		const toast: Toast = {
			...input,
			id,
			message: input.message || 'No message provided',
			type: input.type ?? 'info',
			delay
		};
		this.#toasts.push(toast);
		if (delay > 0) {
			this.#timers.set(id, setTimeout(() => this.removeById(id), delay));
		}
		this.#emit();
		return id;
	}

	success(message: string): string {
		return this.push({ message, type: 'success' });
	}

	error(message: string): string {
		return this.push({ message, type: 'error' });
	}

	remove(toast: Pick<Toast, 'id'>): void {
		this.removeById(toast.id);
	}

	/** Removes the toast when it is still shown; an absent id changes nothing. */
	removeById(id: string): void {
		this.#clearTimer(id);
		const index = this.#toasts.findIndex((toast) => toast.id === id);
		if (index === -1) return;
		this.#toasts.splice(index, 1);
		this.#emit();
	}

	/** Store contract: `run` gets the list now and after every change. */
	subscribe(run: Subscriber): () => void {
		this.#subscribers.add(run);
		run(this.#toasts);
		return () => this.#subscribers.delete(run);
	}

	/** Replaces the list; timers of toasts that are gone are dropped with them. */
	set(toasts: Toast[]): void {
		const kept = new Set(toasts.map((toast) => toast.id));
		for (const id of [...this.#timers.keys()]) if (!kept.has(id)) this.#clearTimer(id);
		this.#toasts = [...toasts];
		this.#emit();
	}

	update(change: (toasts: Toast[]) => Toast[]): void {
		this.set(change(this.#toasts.map((toast) => ({ ...toast }))));
	}

	reset(): void {
		for (const id of [...this.#timers.keys()]) this.#clearTimer(id);
		this.#toasts = [];
		this.#counter = 0;
		this.#emit();
	}

	#clearTimer(id: string): void {
		const timer = this.#timers.get(id);
		if (timer === undefined) return;
		clearTimeout(timer);
		this.#timers.delete(id);
	}

	#emit(): void {
		for (const run of this.#subscribers) run(this.#toasts);
	}
}

export const toasts = new ToastStore();
