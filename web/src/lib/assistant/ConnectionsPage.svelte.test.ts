import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import ConnectionsPage from './ConnectionsPage.svelte';

const enabledConfig = { mcpServers: { 'velmora-desktop': { args: ['--mcp', '--connection', '/c/connection-1.json'], command: '/usr/bin/velmora-desktop' } } };

function fakeInvoke(handlers: Record<string, () => Promise<unknown>>) {
	const calls: string[] = [];
	const invoke = async (name: string) => {
		calls.push(name);
		const handler = handlers[name];
		if (!handler) throw new Error(`Command ${name} not found`);
		return handler();
	};
	return { invoke, calls };
}

describe('ConnectionsPage', () => {
	it('enables access, shows the configuration, then revokes it', async () => {
		const { invoke, calls } = fakeInvoke({
			mcp_connection_status: async () => ({ config: null, enabled: false }),
			mcp_enable: async () => ({ config: enabledConfig, enabled: true }),
			mcp_disable: async () => null
		});
		render(ConnectionsPage, { invoke });
		const user = userEvent.setup();
		await user.click(await screen.findByRole('button', { name: 'Enable desktop access' }));
		expect(await screen.findByRole('status')).toHaveTextContent('Desktop access enabled.');
		const text = (screen.getByLabelText('Local MCP configuration') as HTMLTextAreaElement).value;
		expect(JSON.parse(text)).toEqual(enabledConfig);
		expect(text.indexOf('"args"')).toBeLessThan(text.indexOf('"command"'));
		expect(text).toContain('\n  "mcpServers"');

		await user.click(screen.getByRole('button', { name: 'Revoke desktop access' }));
		expect(await screen.findByRole('button', { name: 'Enable desktop access' })).toBeEnabled();
		expect(screen.queryByRole('status')).toBeNull();
		expect(screen.queryByLabelText('Local MCP configuration')).toBeNull();
		expect(calls).toEqual(['mcp_connection_status', 'mcp_enable', 'mcp_disable']);
	});

	it('shows a refusal as it is and stays disabled', async () => {
		const { invoke } = fakeInvoke({
			mcp_connection_status: async () => ({ config: null, enabled: false }),
			mcp_enable: () => Promise.reject('Sign in before enabling desktop connections')
		});
		render(ConnectionsPage, { invoke });
		await userEvent.setup().click(await screen.findByRole('button', { name: 'Enable desktop access' }));
		expect(await screen.findByRole('alert')).toHaveTextContent('Sign in before enabling desktop connections');
		expect(screen.getByRole('button', { name: 'Enable desktop access' })).toBeEnabled();
		expect(screen.queryByRole('status')).toBeNull();
	});

	it('disables the button and marks the page busy while a command runs', async () => {
		let finish: (value: unknown) => void = () => {};
		const { invoke } = fakeInvoke({
			mcp_connection_status: async () => ({ config: enabledConfig, enabled: true }),
			mcp_disable: () => new Promise((resolve) => (finish = resolve))
		});
		render(ConnectionsPage, { invoke });
		const button = await screen.findByRole('button', { name: 'Revoke desktop access' });
		expect(screen.getByLabelText('Local MCP configuration')).toBeInTheDocument();
		await userEvent.setup().click(button);
		expect(button).toBeDisabled();
		expect(screen.getByRole('main')).toHaveAttribute('aria-busy', 'true');
		finish(null);
		expect(await screen.findByRole('button', { name: 'Enable desktop access' })).toBeEnabled();
		expect(screen.getByRole('main')).toHaveAttribute('aria-busy', 'false');
	});

	it('copies the configuration with Copy and says so; a refused clipboard tells how to copy by hand', async () => {
		const { invoke } = fakeInvoke({ mcp_connection_status: async () => ({ config: enabledConfig, enabled: true }) });
		render(ConnectionsPage, { invoke });
		const user = userEvent.setup();
		await user.click(await screen.findByRole('button', { name: 'Copy' }));
		expect(JSON.parse(await navigator.clipboard.readText())).toEqual(enabledConfig);
		expect(await screen.findByText('Copied to the clipboard.')).toBeInTheDocument();

		vi.spyOn(navigator.clipboard, 'writeText').mockRejectedValueOnce(new Error('denied'));
		await user.click(screen.getByRole('button', { name: 'Copy' }));
		expect(await screen.findByText('Could not copy. Select the configuration and press Ctrl+C.')).toBeInTheDocument();
	});

	it('reports a failed status read, and a plain browser', async () => {
		render(ConnectionsPage, { invoke: async () => Promise.reject(new Error('boom')) });
		expect(await screen.findByRole('alert')).toHaveTextContent('Could not read connection status.');
		document.body.innerHTML = '';
		render(ConnectionsPage, { invoke: undefined });
		expect(await screen.findByRole('alert')).toHaveTextContent('Open the desktop app to connect a local assistant.');
	});
});
