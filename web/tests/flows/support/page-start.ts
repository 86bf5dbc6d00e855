// How a flow opens its page: the interface signed in as one of the stand-in's accounts, or a
// component harness page once its script has mounted.

import type { CollectionName, ServiceRecord } from '../../../stand-in/state';
import type { Flow } from './flow-runner';

export interface SignedInStart {
	/** Records put into the stand-in before the page opens. */
	seed?: Partial<Record<CollectionName, ServiceRecord[]>>;
	/** Without one the page keeps its size. */
	viewport?: { width: number; height: number };
	/** The path to open on the app origin; without one the page stays where it is. */
	path?: string;
}

/**
 * Seeds the stand-in, gives the fake desktop a stored session of `uid` (a fresh token of the
 * stand-in), sizes the page and opens `path`. Returns the token, for flows that also call the
 * service themselves.
 */
export async function openSignedIn(flow: Flow, uid: string, { seed, viewport, path }: SignedInStart = {}): Promise<string> {
	if (seed) await flow.control.seed(seed);
	const jwt = await flow.control.token(uid);
	flow.native.setCommands({
		get_auth_session: { jwt, account: flow.standIn.state.collection('account').get(uid) },
		set_auth_jwt: { ok: true }
	});
	if (viewport) await flow.page.setViewportSize(viewport);
	if (path) await flow.page.goto(`${flow.appOrigin}${path}`);
	return jwt;
}

/** Opens the component harness page `name` (see `FlowOptions.componentHarnesses`) and waits until its script has mounted. */
export async function openComponentPage(flow: Flow, name: string, viewport?: { width: number; height: number }): Promise<void> {
	if (viewport) await flow.page.setViewportSize(viewport);
	await flow.page.goto(flow.componentPages[name]);
	await flow.page.waitForFunction(() => document.body.dataset.ready === 'true');
}
