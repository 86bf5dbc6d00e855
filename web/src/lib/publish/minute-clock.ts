// The present time to the minute for whatever shows "is this in the future": one
// timer for all subscribers, started with the first and stopped with the last, so a
// closed dialog leaves nothing ticking. Follows the store contract (subscribe returns
// the unsubscriber), read with `$minuteClock` in components.

type Subscriber = (now: number) => void;

const subscribers = new Set<Subscriber>();
let timer: ReturnType<typeof setInterval> | undefined;
let current = Date.now();

function tick(): void {
	current = Date.now();
	for (const subscriber of [...subscribers]) subscriber(current);
}

export const minuteClock = {
	subscribe(subscriber: Subscriber): () => void {
		subscribers.add(subscriber);
		current = Date.now();
		subscriber(current);
		if (timer === undefined && typeof window !== 'undefined') timer = setInterval(tick, 60_000);
		return () => {
			subscribers.delete(subscriber);
			if (subscribers.size === 0 && timer !== undefined) {
				clearInterval(timer);
				timer = undefined;
			}
		};
	}
};
