// The editor route, the connections page and the assistant's requests in Chromium
// against the stand-in, with the fake desktop: the route's states, the editor's
// selection, enabling desktop access, and requests answered by the interface's handler.

import assert from 'node:assert/strict';
import { fixtureIds } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';

const storyPath = `/${fixtureIds.ada}/${fixtureIds.story}`;

const signedIn = (flow: Flow) => openSignedIn(flow, fixtureIds.ada);

/** Sends one assistant request through the fake shell and waits for the interface's answer. */
async function ask(flow: Flow, id: string, method: string, args: Record<string, unknown> = {}): Promise<Record<string, unknown>> {
	await flow.native.emit(flow.page, 'desktop-mcp-request', { id, request: { method, arguments: args } });
	for (let attempt = 0; attempt < 200; attempt += 1) {
		const call = flow.native.calls.find((entry) => entry.name === 'mcp_respond' && entry.args.id === id);
		if (call) return call.args.result as Record<string, unknown>;
		await flow.page.waitForTimeout(25);
	}
	throw new Error(`no answer to ${id}`);
}

await runFlows('editor', [
	{
		name: 'the connections page enables desktop access and shows the configuration',
		async run(flow) {
			await signedIn(flow);
			const config = { mcpServers: { 'velmora-desktop': { args: ['--mcp', '--connection', '/home/ada/.config/com.velmora.desktop/mcp/connection-1.json'], command: '/usr/bin/velmora-desktop' } } };
			flow.native.setCommands({
				mcp_connection_status: { config: null, enabled: false },
				mcp_enable: { config, enabled: true },
				mcp_disable: null
			});
			await flow.page.setViewportSize({ width: 1100, height: 800 });
			await flow.page.goto(`${flow.appOrigin}/library`);
			await flow.page.getByRole('link', { name: 'Connections' }).click();
			await flow.page.getByRole('heading', { name: 'Assistant connections' }).waitFor();
			await flow.page.getByRole('button', { name: 'Enable desktop access' }).click();
			await flow.page.getByText('Desktop access enabled.').waitFor();
			const text = await flow.page.locator('#connection').inputValue();
			assert.deepEqual(JSON.parse(text), config);
			await shot(flow.page, 'connections-enabled');
			await flow.page.getByRole('button', { name: 'Revoke desktop access' }).click();
			await flow.page.getByRole('button', { name: 'Enable desktop access' }).waitFor();
			assert.equal(await flow.page.locator('#connection').count(), 0);
		}
	},
	{
		name: 'the editor route opens a story by its path and selects a slot in it',
		async run(flow) {
			await signedIn(flow);
			await flow.control.failNext({ method: 'GET', pathPattern: '^/api/stack/by-slug', delayMs: 2000 });
			await flow.page.goto(`${flow.appOrigin}${storyPath}`);
			await flow.page.getByText('Opening…').waitFor();
			await flow.page.getByRole('heading', { name: 'Morning at the harbour' }).last().waitFor();
			const slot = flow.page.getByRole('group', { name: `Slot image ${fixtureIds.story}-b2-s1` });
			// A corner of the slot: its middle holds the buttons of an empty slot.
			await slot.click({ position: { x: 4, y: 4 } });
			assert.equal(await slot.getAttribute('aria-current'), 'true');
			await shot(flow.page, 'editor-opened');
		}
	},
	{
		name: 'the editor route shows not-found and a failure with Try again',
		expectedConsoleErrors: ['404 (Not Found)', '500'],
		async run(flow) {
			await signedIn(flow);
			await flow.page.goto(`${flow.appOrigin}/${fixtureIds.ada}/no-such-story/`);
			await flow.page.getByText('This stack could not be found.').waitFor();
			await shot(flow.page, 'editor-not-found');
			await flow.page.getByRole('link', { name: 'Back to In Work' }).click();
			await flow.page.waitForURL(/\/in-work$/);

			await flow.control.failNext({ method: 'GET', pathPattern: '^/api/stack/by-slug', status: 500, body: { message: 'The service is resting' } });
			await flow.page.goto(`${flow.appOrigin}${storyPath}`);
			await flow.page.getByRole('button', { name: 'Try again' }).waitFor();
			await shot(flow.page, 'editor-error');
			await flow.page.getByRole('button', { name: 'Try again' }).click();
			await flow.page.getByRole('heading', { name: 'Morning at the harbour' }).last().waitFor();
		}
	},
	{
		name: 'assistant requests read the context, open a story, select in it and are refused in one sentence',
		expectedConsoleErrors: ['404 (Not Found)'],
		async run(flow) {
			await signedIn(flow);
			await flow.control.seed({
				stack: [{ ...flow.standIn.state.collection('stack').get(fixtureIds.secondStory)!, id: 'story-ada-query', slug: 'story-ada-query', path: `/${fixtureIds.ada}/a?b` }]
			});
			flow.native.setCommands({ mcp_request_active: true, mcp_respond: null });
			await flow.page.goto(`${flow.appOrigin}/library`);
			await flow.page.locator('.desktop-app').waitFor();

			const context = await ask(flow, 'r1', 'get_desktop_context');
			assert.deepEqual({ ...context, contextRevision: undefined }, {
				accountId: fixtureIds.ada,
				view: '/library',
				subject: null,
				savedRevision: null,
				selectedIds: [],
				pendingEdits: false,
				contextRevision: undefined
			});

			const opened = await ask(flow, 'r2', 'open_desktop_item', { kind: 'story', id: fixtureIds.story });
			assert.deepEqual([opened.view, opened.subject], ['story', { type: 'stack', id: fixtureIds.story }]);
			assert.equal(new URL(flow.page.url()).pathname, storyPath);

			// The story's slot is shown as a layout slot; its nested caption (not a gallery) is not drawn.
			const slotId = `${fixtureIds.story}-b2-s1`;
			const selected = await ask(flow, 'r3', 'set_desktop_selection', { ids: [slotId], expectedContextRevision: opened.contextRevision });
			assert.deepEqual(selected.selectedIds, [slotId]);
			assert.equal(await flow.page.getByRole('group', { name: `Slot image ${slotId}` }).getAttribute('aria-current'), 'true');

			const two = await ask(flow, 'r4', 'set_desktop_selection', { ids: ['a', 'b'], expectedContextRevision: selected.contextRevision });
			assert.deepEqual(two, { error: 'This editor selects one block or slot at a time' });
			const stale = await ask(flow, 'r5', 'set_desktop_selection', { ids: [], expectedContextRevision: opened.contextRevision });
			assert.deepEqual(stale, { error: 'Desktop context changed; read it again before selecting' });
			// The service does not hand out another account's story; its refusal is passed on.
			const foreign = await ask(flow, 'r6', 'open_desktop_item', { kind: 'story', id: fixtureIds.graceStory });
			assert.match(String(foreign.error), /not found/);
			assert.deepEqual(await ask(flow, 'r7', 'open_desktop_item', { kind: 'story', id: 'story-ada-query' }), { error: 'Unsupported story route' });
			assert.deepEqual(await ask(flow, 'r8', 'open_desktop_item', { kind: 'board', id: 'no-such-board' }), { error: 'Board unavailable' });

			const library = await ask(flow, 'r9', 'open_desktop_item', { kind: 'library', id: null });
			assert.deepEqual([library.view, library.subject], ['/library', null]);
		}
	},
	{
		name: 'a board opened by the assistant from a story editor shows its photographs and keeps them through an edit',
		async run(flow) {
			await openSignedIn(flow, fixtureIds.ada, { viewport: { width: 1280, height: 800 } });
			const seeded = await fetch(`${flow.standIn.apiOrigin}/__standin/boards/pages-seed`, {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify({ accountId: fixtureIds.ada })
			});
			assert.equal(seeded.status, 200);
			flow.native.setCommands({ mcp_request_active: true, mcp_respond: null });
			await flow.page.goto(`${flow.appOrigin}${storyPath}`);
			await flow.page.getByRole('heading', { name: 'Morning at the harbour' }).last().waitFor();

			const opened = await ask(flow, 'b1', 'open_desktop_item', { kind: 'board', id: 'board-photos' });
			assert.deepEqual([opened.view, opened.subject], ['board', { type: 'board', id: 'board-photos' }]);
			const photos = ['photo-own-1', 'photo-own-2', 'photo-sample-1', 'photo-sample-2'];
			for (const id of photos) await flow.page.locator(`[data-board-node="${id}"] img`).first().waitFor({ timeout: 10_000 });
			assert.equal(await flow.page.getByRole('button', { name: 'Export', exact: true }).isDisabled(), false);
			await shot(flow.page, 'board-opened-by-assistant');

			// An edit in this state writes the board with every photograph still on it.
			await flow.page.locator('[data-board-node="photo-own-2"]').click({ button: 'right' });
			await flow.page.getByRole('menuitem', { name: 'Remove from Board' }).click();
			const board = () => flow.standIn.state.collection('board').get('board-photos') as unknown as { content: { items: Record<string, unknown> } };
			for (let attempt = 0; attempt < 200 && Object.hasOwn(board().content.items, 'photo-own-2'); attempt += 1) await flow.page.waitForTimeout(25);
			assert.deepEqual(Object.keys(board().content.items).sort(), ['photo-own-1', 'photo-sample-1', 'photo-sample-2']);
			for (const id of ['photo-own-1', 'photo-sample-1', 'photo-sample-2']) await flow.page.locator(`[data-board-node="${id}"] img`).first().waitFor();
		}
	}
]);
