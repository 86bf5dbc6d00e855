// jsdom has no Web Animations, which Svelte's transitions and `animate:` use. Importing
// this module from a component test gives elements an `animate` whose animations
// finish on the next microtask (independent of fake timers), so elements that leave
// with an outro are gone right after the change settles.

if (typeof Element !== 'undefined' && !('animate' in Element.prototype)) {
	class InstantAnimation {
		onfinish: ((event: unknown) => void) | null = null;
		oncancel: ((event: unknown) => void) | null = null;
		currentTime = 0;
		playState = 'running';
		effect: unknown = null;
		#cancelled = false;

		constructor() {
			queueMicrotask(() => {
				if (this.#cancelled) return;
				this.playState = 'finished';
				this.onfinish?.({});
			});
		}

		cancel() {
			this.#cancelled = true;
			this.playState = 'idle';
		}

		finish() {}
		pause() {}
		play() {}
	}

	Object.assign(Element.prototype, {
		animate() {
			return new InstantAnimation();
		},
		getAnimations() {
			return [];
		}
	});
}
