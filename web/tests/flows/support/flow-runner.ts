// Runs the tests of one flow file: one stand-in and the built interface's static server,
// both on ports the system picks, Chromium (the flow runner's, when it shares one), and per
// test a fresh browser context with the fake native side and a stand-in reset to its
// fixtures. Prints one line per test; any failure, or any uncaught page error, sets a
// failing exit code. A test runs once: none is tried again after a failure.
//
// The interface is built once, against whatever origins; every page learns the stand-in's
// origins at run time from an init script that sets the global the interface reads
// (src/lib/api/app-config-origins.ts). So flows run beside a stand-in on its default
// ports (tools/run.sh) and beside each other.

import { rm } from 'node:fs/promises';
import type { BrowserContext, Page } from 'playwright-core';
import { serviceOriginsScript } from '../../../src/lib/api/app-config-origins';
import { StandInControl } from '../../../stand-in/control-client';
import type { StandIn } from '../../../stand-in/server';
import { flowBrowser, watchPageErrors } from './browser';
import { installFakeNative, type CommandAnswer, type FakeNative } from './fake-native';
import { startInterfaceWithStandIn, type InterfaceWithStandIn } from './interface-with-stand-in';
import { ensureWebBuild } from './web-build';

export interface Flow {
	page: Page;
	context: BrowserContext;
	standIn: StandIn;
	control: StandInControl;
	native: FakeNative;
	/** Origin of the built interface. */
	appOrigin: string;
	/** A page on the app origin that exposes the service modules as `window.velmoraFlows`. */
	harnessUrl: string;
	/** Uncaught errors and console errors of the page so far. */
	pageErrors: string[];
	/** The address of each component harness page the flow file asked for, by name. */
	componentPages: Record<string, string>;
}

export interface FlowOptions {
	/** Page entries (name → file) that mount components; served at `componentPages[name]`. */
	componentHarnesses?: Record<string, string>;
	/** Extra Chromium switches for every test of the file. */
	browserArgs?: string[];
}

export interface FlowTest {
	name: string;
	/** Console errors this test provokes on purpose (matched as substrings). */
	expectedConsoleErrors?: string[];
	run(flow: Flow): Promise<void>;
}

/** A signed-out desktop: the sign-in configuration and an empty session. */
function signedOutDesktop(standIn: StandIn): Record<string, CommandAnswer> {
	return {
		get_desktop_auth_config: {
			authUrl: standIn.authOrigin,
			signInUrl: `${standIn.authOrigin}/sign-in`,
			protocol: 'nimbra:',
			redirectUrl: 'nimbra://auth/callback',
			brandName: 'Nimbra'
		},
		get_auth_session: { jwt: null, account: null },
		take_auth_callback_urls: [],
		take_payment_returns: [],
		list_import_sources: [],
		clear_auth_jwt: { ok: true }
	};
}

export async function runFlows(title: string, tests: FlowTest[], options: FlowOptions = {}): Promise<void> {
	console.log(`# ${title}`);
	ensureWebBuild();
	let harnessDir: string | undefined;
	let componentsDir: string | undefined;
	let running: InterfaceWithStandIn | undefined;
	let browser: Awaited<ReturnType<typeof flowBrowser>> | undefined;
	let failed = 0;
	// The runner of all flow files builds the page harness once for them all. The bundler (Vite
	// and the Svelte compiler, seconds of a core to load) is loaded only by a file that bundles.
	const sharedHarness = process.env.VELMORA_FLOWS_HARNESS;
	try {
		harnessDir = sharedHarness ?? (await (await import('./harness-build')).buildPageHarness());
		const mounts: Record<string, string> = { '/__flows/': harnessDir };
		const componentNames = Object.keys(options.componentHarnesses ?? {});
		if (componentNames.length > 0) {
			const { buildComponentHarnesses } = await import('./component-harness');
			componentsDir = await buildComponentHarnesses(options.componentHarnesses ?? {});
			mounts['/__harness/'] = componentsDir;
		}
		running = await startInterfaceWithStandIn(mounts);
		const { standIn, origins } = running;
		const appOrigin = origins.app;
		const control = new StandInControl(standIn.apiOrigin);
		const componentPages = Object.fromEntries(componentNames.map((name) => [name, `${appOrigin}/__harness/${name}.html`]));
		browser = await flowBrowser(options.browserArgs);
		for (const test of tests) {
			await control.reset();
			const context = await browser.newContext();
			await context.addInitScript({ content: serviceOriginsScript(origins) });
			const native = await installFakeNative(context, signedOutDesktop(standIn));
			const page = await context.newPage();
			const pageErrors = watchPageErrors(page);
			try {
				await test.run({
					page,
					context,
					standIn,
					control,
					native,
					appOrigin,
					harnessUrl: `${appOrigin}/__flows/harness.html`,
					pageErrors,
					componentPages
				});
				const unexpected = pageErrors.filter(
					(error) => !(test.expectedConsoleErrors ?? []).some((expected) => error.includes(expected))
				);
				if (unexpected.length > 0) throw new Error(`page errors:\n  ${unexpected.join('\n  ')}`);
				console.log(`ok - ${test.name}`);
			} catch (error) {
				failed += 1;
				console.log(`not ok - ${test.name}\n  ${error instanceof Error ? (error.stack ?? error.message) : String(error)}`);
			} finally {
				await context.close();
			}
		}
	} finally {
		await browser?.close();
		await running?.close();
		if (harnessDir && !sharedHarness) await rm(harnessDir, { recursive: true, force: true });
		if (componentsDir) await rm(componentsDir, { recursive: true, force: true });
	}
	console.log(`${tests.length - failed} of ${tests.length} passed`);
	if (failed > 0) process.exitCode = 1;
}
