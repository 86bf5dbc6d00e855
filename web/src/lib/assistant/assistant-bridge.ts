// The interface's side of the assistant bridge. The window shell hands every authorised
// assistant request over as the event "desktop-mcp-request"; this module decides what it
// means against the interface's own state (who is signed in, which editor is open,
// whether edits are still being sent), navigates or selects, and answers through
// `mcp_respond` with the desktop context or one sentence of refusal. It talks to the
// shell's `invoke` and `listen` directly, not through the desktop adapter.
//
// Everything it reaches for comes in one dependencies object whose defaults are the real
// ones, so tests run it with fakes. Page thread only.

import { goto } from '$app/navigation';
import { tick } from 'svelte';
import { buildOrigins } from '$lib/api/app-config.svelte';
import type { StackRecord } from '$lib/api/records';
import { remoteDataLayer } from '$lib/api/repositories/remote-data-layer';
import { hasPendingActions } from '$lib/content/action-engine';
import { authSession } from '$lib/desktop/auth-session.svelte';
import { editorGeneration, readActiveEditor, selectInActiveEditor, type EditorSnapshot } from '$lib/editor/active-editor-registry';
import { appPath } from '$lib/links/links';

export const requestEvent = 'desktop-mcp-request';

export const assistantMessages = {
	expired: 'Desktop request expired or was revoked',
	signIn: 'Sign in to the desktop app',
	contextChanged: 'Desktop context changed; read it again before selecting',
	invalidSelection: 'Invalid selection',
	pendingEdits: 'Wait for the current edits to finish before navigating',
	boardUnavailable: 'Board unavailable',
	storyUnavailable: 'Story unavailable',
	unsupportedStoryRoute: 'Unsupported story route',
	unsupportedDestination: 'Unsupported desktop destination',
	accountChanged: 'Desktop account changed',
	notAcknowledged: 'Desktop navigation was not acknowledged',
	editorNotOpened: 'The editor has not opened; check the desktop before retrying',
	unknownTool: 'Unknown desktop tool',
	selectionChanged: 'Desktop selection changed before acknowledgement',
	failed: 'Desktop request failed'
} as const;

export interface DesktopContextSnapshot {
	accountId: string | null;
	view: string;
	subject: { type: EditorSnapshot['entityType']; id: string } | null;
	savedRevision: number | null;
	selectedIds: string[];
	pendingEdits: boolean;
	contextRevision: number;
}

export interface AssistantRequest {
	method: string;
	arguments?: Record<string, unknown>;
}

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;
type Listen = (
	event: string,
	handler: (event: { event?: string; payload: unknown }) => void
) => Promise<() => void> | (() => void);

export interface AssistantDependencies {
	/** The shell's invoke; undefined in a plain browser. */
	invoke: Invoke | undefined;
	/** The shell's event subscription; undefined in a plain browser. */
	listen: Listen | undefined;
	session: { readonly account: { id: string } | null; authHeaders(): Record<string, string> };
	registry: {
		readActiveEditor(): EditorSnapshot | null;
		selectInActiveEditor(ids: string[]): Promise<void>;
		editorGeneration(): number;
	};
	hasPendingActions(objectType?: string, objectId?: string): boolean;
	goto(url: string): Promise<void>;
	tick(): Promise<void>;
	fetch: typeof fetch;
	stacks: { docOrFail(id: string): Promise<StackRecord> };
	apiOrigin(): string;
	location(): { pathname: string };
	now(): number;
	sleep(ms: number): Promise<void>;
}

interface ShellPage {
	invoke?: Invoke;
	listen?: Listen;
}

function shellPage(): ShellPage | undefined {
	if (typeof window === 'undefined') return undefined;
	const page = (window as Window & { __VELMORA__?: ShellPage }).__VELMORA__;
	return page && typeof page.invoke === 'function' ? page : undefined;
}

/** The real dependencies; each is looked up when used, so the shell may appear later. */
export function defaultAssistantDependencies(): AssistantDependencies {
	return {
		get invoke() {
			const page = shellPage();
			return page?.invoke ? (name: string, args?: Record<string, unknown>) => page.invoke!(name, args) : undefined;
		},
		get listen() {
			const page = shellPage();
			return page?.listen ? ((event, handler) => page.listen!(event, handler)) as Listen : undefined;
		},
		session: {
			get account() {
				return authSession.account;
			},
			authHeaders: () => authSession.authHeaders()
		},
		registry: { readActiveEditor, selectInActiveEditor, editorGeneration },
		hasPendingActions,
		goto: (url) => goto(url),
		tick,
		fetch: (input, init) => fetch(input, init),
		stacks: remoteDataLayer.stack,
		apiOrigin: () => buildOrigins.api,
		location: () => window.location,
		now: () => Date.now(),
		sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms))
	};
}

const editorPollMs = 25;
const editorWaitMs = 3_000;
const maxSelection = 100;

/** A path in one form: decoded once, the raw text when it does not decode. */
function comparablePath(path: string): string {
	try {
		return decodeURIComponent(path);
	} catch {
		return path;
	}
}

const sortedJson = (ids: readonly string[]) => JSON.stringify([...ids].sort());

export function createAssistantBridge(deps: AssistantDependencies = defaultAssistantDependencies()) {
	// Lives as long as the page: sign-out does not reset it, the account id and the
	// editor generation in the compared text make such changes count.
	let contextRevision = 0;
	let lastObserved = '';

	function readDesktopContext(): DesktopContextSnapshot {
		const editor = deps.registry.readActiveEditor();
		const snapshot = {
			accountId: deps.session.account?.id ?? null,
			view: editor ? (editor.entityType === 'stack' ? 'story' : 'board') : deps.location().pathname,
			subject: editor ? { type: editor.entityType, id: editor.id } : null,
			savedRevision: editor && !editor.pendingEdits ? editor.revision : null,
			selectedIds: editor ? [...editor.selectedIds] : [],
			pendingEdits: editor ? editor.pendingEdits : deps.hasPendingActions()
		};
		const observed = JSON.stringify([deps.registry.editorGeneration(), snapshot]);
		if (observed !== lastObserved) {
			lastObserved = observed;
			contextRevision += 1;
		}
		return { ...snapshot, contextRevision };
	}

	const editsPending = () => deps.hasPendingActions() || deps.registry.readActiveEditor()?.pendingEdits === true;

	async function boardTarget(id: string, accountId: string): Promise<string> {
		const url = `${deps.apiOrigin().replace(/\/+$/, '')}/api/board/${encodeURIComponent(id)}`;
		const response = await deps.fetch(url, { headers: { Accept: 'application/json', ...deps.session.authHeaders() } });
		if (!response.ok) throw new Error(assistantMessages.boardUnavailable);
		const body = (await response.json()) as { data?: { uid?: unknown; archivedAt?: unknown } } | null;
		const board = body?.data;
		if (!board || board.uid !== accountId || (board.archivedAt !== null && board.archivedAt !== undefined)) {
			throw new Error(assistantMessages.boardUnavailable);
		}
		return `/board/${encodeURIComponent(id)}`;
	}

	async function storyTarget(id: string, accountId: string): Promise<string> {
		const stack = await deps.stacks.docOrFail(id);
		if (stack.uid !== accountId || stack.type !== 'story' || (stack.expiresAt !== null && stack.expiresAt !== undefined)) {
			throw new Error(assistantMessages.storyUnavailable);
		}
		const path = typeof stack.path === 'string' ? stack.path : '';
		const target = appPath(path.startsWith('/') ? path : `/${path}`);
		if (!target || /[?#]/.test(target)) throw new Error(assistantMessages.unsupportedStoryRoute);
		return target;
	}

	async function openItem(
		args: Record<string, unknown>,
		accountId: string,
		isActive: () => Promise<boolean>
	): Promise<void> {
		if (editsPending()) throw new Error(assistantMessages.pendingEdits);
		const kind = args.kind;
		const id = typeof args.id === 'string' ? args.id : args.id === null || args.id === undefined ? null : undefined;
		let target: string;
		if (kind === 'board' && id) target = await boardTarget(id, accountId);
		else if (kind === 'story' && id) target = await storyTarget(id, accountId);
		else if ((kind === 'library' || kind === 'selects' || kind === 'in-work' || kind === 'archive') && id === null) target = `/${kind}`;
		else throw new Error(assistantMessages.unsupportedDestination);

		if (deps.session.account?.id !== accountId) throw new Error(assistantMessages.accountChanged);
		if (!(await isActive())) throw new Error(assistantMessages.expired);
		if (editsPending()) throw new Error(assistantMessages.pendingEdits);

		await deps.goto(target);
		await deps.tick();
		const wanted = new URL(target, 'http://desktop.invalid').pathname;
		if (comparablePath(deps.location().pathname) !== comparablePath(wanted)) throw new Error(assistantMessages.notAcknowledged);

		if (id === null) return;
		const deadline = deps.now() + editorWaitMs;
		while (deps.registry.readActiveEditor()?.id !== id) {
			if (deps.now() >= deadline) throw new Error(assistantMessages.editorNotOpened);
			await deps.sleep(editorPollMs);
		}
	}

	async function assistantBridgeHandler(
		request: AssistantRequest,
		isActive: () => Promise<boolean> = async () => true
	): Promise<DesktopContextSnapshot> {
		if (!(await isActive())) throw new Error(assistantMessages.expired);
		const accountId = deps.session.account?.id;
		if (!accountId) throw new Error(assistantMessages.signIn);
		const args = request.arguments ?? {};
		let requested: string[] | null = null;

		switch (request.method) {
			case 'get_desktop_context':
				return readDesktopContext();
			case 'set_desktop_selection': {
				if (args.expectedContextRevision !== readDesktopContext().contextRevision) {
					throw new Error(assistantMessages.contextChanged);
				}
				const ids = args.ids;
				if (!Array.isArray(ids) || ids.length > maxSelection || ids.some((id) => typeof id !== 'string')) {
					throw new Error(assistantMessages.invalidSelection);
				}
				requested = [...new Set(ids as string[])];
				await deps.registry.selectInActiveEditor(requested);
				break;
			}
			case 'open_desktop_item':
				await openItem(args, accountId, isActive);
				break;
			default:
				throw new Error(assistantMessages.unknownTool);
		}

		await deps.tick();
		if (deps.session.account?.id !== accountId) throw new Error(assistantMessages.accountChanged);
		const snapshot = readDesktopContext();
		if (requested && sortedJson(snapshot.selectedIds) !== sortedJson(requested)) {
			throw new Error(assistantMessages.selectionChanged);
		}
		return snapshot;
	}

	/** Answers requests one at a time, in arrival order, until the returned stop runs. */
	function startAssistantBridgeListener(): () => void {
		let stopped = false;
		let unsubscribe: (() => void) | null = null;
		let chain: Promise<void> = Promise.resolve();
		const invoke = deps.invoke;
		const listen = deps.listen;

		const answer = async (id: string, request: AssistantRequest) => {
			if (stopped || !invoke) return;
			const isActive = async () => !stopped && (await invoke('mcp_request_active', { id })) === true;
			let result: unknown;
			try {
				result = await assistantBridgeHandler(request, isActive);
			} catch (error) {
				result = { error: error instanceof Error ? error.message : assistantMessages.failed };
			}
			try {
				await invoke('mcp_respond', { id, result });
			} catch (error) {
				console.error('Desktop connection failed', error);
			}
		};

		if (invoke && listen) {
			const subscription = Promise.resolve(
				listen(requestEvent, (event) => {
					const payload = event?.payload as { id?: unknown; request?: AssistantRequest } | undefined;
					if (!payload || typeof payload.id !== 'string' || !payload.request) return;
					const { id, request } = payload;
					chain = chain.then(() => answer(id, request));
				})
			);
			subscription.then(
				(remove) => {
					if (stopped) remove();
					else unsubscribe = remove;
				},
				(error: unknown) => console.error('Desktop connection failed', error)
			);
		}

		return () => {
			stopped = true;
			unsubscribe?.();
			unsubscribe = null;
		};
	}

	return { assistantBridgeHandler, readDesktopContext, startAssistantBridgeListener };
}

const bridge = createAssistantBridge();

export const assistantBridgeHandler = bridge.assistantBridgeHandler;
export const readDesktopContext = bridge.readDesktopContext;
export const startAssistantBridgeListener = bridge.startAssistantBridgeListener;
