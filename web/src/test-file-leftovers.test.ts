import { describe, expect, it } from 'vitest';
import { makerOf, TestFileLeftovers, type TrackedScope } from './test-file-leftovers';

// A scope with a clock of its own: its timers fire only when the test says so.
function fakeScope() {
	let next = 1;
	const due = new Map<number, () => void>();
	const clear = (id?: unknown) => void due.delete(id as number);
	const scope = {
		setTimeout: (callback: () => void) => {
			const id = next++;
			due.set(id, callback);
			return id;
		},
		setInterval: (callback: () => void) => {
			const id = next++;
			due.set(id, callback);
			return id;
		},
		clearTimeout: clear,
		clearInterval: clear
	};
	const fire = (id: number) => {
		const callback = due.get(id);
		due.delete(id);
		callback?.();
	};
	return { scope: scope as unknown as TrackedScope & Record<string, unknown>, due, fire };
}

const nothingLeft = { byTheTests: [], byTheApp: [] };

function tracked() {
	const clock = fakeScope();
	const window = new EventTarget();
	const document = new EventTarget();
	const leftovers = new TestFileLeftovers(clock.scope, { window, document });
	leftovers.beginFile();
	return { ...clock, window, document, leftovers };
}

describe('what a test file leaves behind', () => {
	it('names and removes a global, listeners and timers the file added and left', () => {
		const { scope, due, window, document, leftovers } = tracked();
		const heard: string[] = [];
		scope.leftByTheFile = 1;
		window.addEventListener('resize', () => heard.push('resize'));
		document.addEventListener('keydown', () => heard.push('keydown'), { capture: true });
		scope.setTimeout(() => heard.push('timeout'), 500);
		scope.setInterval(() => heard.push('interval'), 20);

		const left = leftovers.putBack();

		const madeHere = /, made at .*test-file-leftovers\.test\.ts:\d+/;
		expect(left).toEqual({
			byTheTests: [
				'the global "leftByTheFile"',
				expect.stringMatching(new RegExp('^a "resize" listener on the window' + madeHere.source)),
				expect.stringMatching(new RegExp('^a "keydown" listener on the document' + madeHere.source)),
				expect.stringMatching(new RegExp('^a pending setTimeout of 500 ms' + madeHere.source)),
				expect.stringMatching(new RegExp('^a running setInterval of 20 ms' + madeHere.source))
			],
			byTheApp: []
		});
		expect('leftByTheFile' in scope).toBe(false);
		expect(due.size).toBe(0);
		window.dispatchEvent(new Event('resize'));
		document.dispatchEvent(new Event('keydown'));
		expect(heard).toEqual([]);
		expect(leftovers.putBack()).toEqual(nothingLeft);
	});

	it('names nothing the file took away itself, or that went by itself', () => {
		const { scope, fire, window, document, leftovers } = tracked();
		scope.addedAndDeleted = true;
		delete scope.addedAndDeleted;
		const listener = () => {};
		window.addEventListener('scroll', listener, true);
		window.removeEventListener('scroll', listener, { capture: true });
		document.addEventListener('click', () => {}, { once: true });
		document.dispatchEvent(new Event('click'));
		const aborted = new AbortController();
		window.addEventListener('blur', () => {}, { signal: aborted.signal });
		aborted.abort();
		scope.clearTimeout(scope.setTimeout(() => {}, 10));
		scope.clearInterval(scope.setInterval(() => {}, 10));
		const fired = scope.setTimeout(() => {}, 10) as unknown as number;
		fire(fired);

		expect(leftovers.putBack()).toEqual(nothingLeft);
	});

	it('counts only what the file added: what was there before it began is not its own', () => {
		const { scope, window, leftovers } = tracked();
		scope.fromAnEarlierFile = 1;
		window.addEventListener('focus', () => {});
		leftovers.beginFile();

		expect(leftovers.putBack()).toEqual(nothingLeft);
		expect(scope.fromAnEarlierFile).toBe(1);
	});

	it('keeps a once listener that has not fired as left', () => {
		const { document, leftovers } = tracked();
		let calls = 0;
		document.addEventListener('pointerdown', () => calls++, { once: true });

		expect(leftovers.putBack().byTheTests).toEqual([expect.stringMatching(/^a "pointerdown" listener on the document/)]);
		document.dispatchEvent(new Event('pointerdown'));
		expect(calls).toBe(0);
	});

	it("keeps the globals libraries write as they load, and names the app's own", () => {
		const { scope, leftovers } = tracked();
		for (const name of ['$state', '__svelte', '__zod_globalRegistry', '__extends', '__VELMORA__']) scope[name] = {};

		expect(leftovers.putBack().byTheTests).toEqual(['the global "__VELMORA__"']);
		expect(Object.keys(scope)).toEqual(expect.arrayContaining(['$state', '__svelte', '__zod_globalRegistry', '__extends']));
	});

	it.each([
		['a test file', 'test', 'at /w/web/src/lib/boards/board-canvas.svelte.test.ts:142:15'],
		['a helper inside a test file', 'test', 'at editorWith (/w/web/src/lib/editor/article/article-nodes.test.ts:17:17)'],
		['an app module', 'app', 'at ToastStore.push (/w/web/src/lib/toasts/toasts.svelte.ts:40:3)'],
		['an app component', 'app', 'at /w/web/src/lib/editor/rich-text/RichTextEditor.svelte:88:4'],
		['a library', 'library', 'at window.requestAnimationFrame (/w/web/node_modules/jsdom/lib/jsdom/browser/Window.js:612:39)'],
		["the runtime's fetch", 'library', 'at Parser.setTimeout (node:internal/deps/undici/undici:5:1)']
	])('takes what %s made as made by the %s', (_where, maker, frame) => {
		expect(makerOf(frame)).toBe(maker);
	});
});
