// A fake native side for flows: the page-defined desktop object (by default
// `window.__VELMORA__`) with `invoke(name, args)` and `listen(event, handler)`, answered
// from a per-test command table that lives in the flow's Node process. Unknown
// commands fail with the registry's own text; failures reject with a plain string, as
// native errors do. `emit` pushes an event to the page's listeners. The page's answers to
// the shell's quit questions (`answerQuit`) are recorded as calls named "answerQuit"
// ({ question, unsavedWork }); its message dialogs (`message`) as calls named "message"
// ({ text, title, kind, buttons }), answered from the table's "message" entry (true: the
// user chose OK), or by the browser's confirm when the table has none.

import type { BrowserContext, Page } from 'playwright-core';

/** A fixed result, or a function of the arguments; a thrown error's message becomes the rejection text. */
export type CommandAnswer = unknown | ((args: Record<string, unknown>) => unknown | Promise<unknown>);

export interface FakeNative {
	/** Every call the page made, in order. */
	readonly calls: Array<{ name: string; args: Record<string, unknown> }>;
	/** Replaces or adds commands for the current test. */
	setCommands(commands: Record<string, CommandAnswer>): void;
	/** Pushes a native event to every listener of the page. */
	emit(page: Page, event: string, payload: unknown): Promise<void>;
	reset(): void;
}

export async function installFakeNative(
	context: BrowserContext,
	initial: Record<string, CommandAnswer> = {},
	globalName = '__VELMORA__'
): Promise<FakeNative> {
	let table: Record<string, CommandAnswer> = { ...initial };
	const calls: FakeNative['calls'] = [];

	await context.exposeBinding('__velmoraFakeInvoke', async (_source, name: string, args: Record<string, unknown>) => {
		calls.push({ name, args });
		if (!(name in table)) return { ok: false, error: `Command ${name} not found` };
		const answer = table[name];
		try {
			const value = typeof answer === 'function' ? await (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
			return { ok: true, value: value === undefined ? null : value };
		} catch (error) {
			return { ok: false, error: error instanceof Error ? error.message : String(error) };
		}
	});

	// Plain JavaScript text: a function handed to the page would be transpiled with
	// helpers (such as esbuild's name keeping) that do not exist there.
	await context.addInitScript({ content: pageScript(globalName) });

	return {
		calls,
		setCommands(commands) {
			table = { ...table, ...commands };
		},
		async emit(page, event, payload) {
			await page.evaluate(
				([name, value]) => (window as unknown as { __velmoraFakeEmit: (e: string, p: unknown) => void }).__velmoraFakeEmit(name, value),
				[event, payload] as const
			);
		},
		reset() {
			table = { ...initial };
			calls.length = 0;
		}
	};
}

function pageScript(globalName: string): string {
	return `(() => {
	const listeners = new Map();
	const invokeBinding = window.__velmoraFakeInvoke;
	Object.defineProperty(window, ${JSON.stringify(globalName)}, {
		configurable: false,
		value: Object.freeze({
			async invoke(name, args) {
				const reply = await invokeBinding(name, args ?? {});
				if (!reply.ok) throw reply.error;
				return reply.value;
			},
			async listen(event, handler) {
				if (!listeners.has(event)) listeners.set(event, new Set());
				listeners.get(event).add(handler);
				return () => listeners.get(event)?.delete(handler);
			},
			async message(text, options = {}) {
				const reply = await invokeBinding('message', { ...options, text });
				return reply.ok ? reply.value === true : confirm(String(text));
			},
			async answerQuit(question, unsavedWork) {
				await invokeBinding('answerQuit', { question, unsavedWork });
			}
		})
	});
	Object.defineProperty(window, '__velmoraFakeEmit', {
		value: (event, payload) => {
			for (const handler of listeners.get(event) ?? []) handler({ event, payload });
		}
	});
})();`;
}
