// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editCommandOf, followEditMenu, runEditCommand } from './edit-menu';

afterEach(() => {
	document.body.innerHTML = '';
});

describe('the Edit menu', () => {
	it.each([
		['undo on Linux', 'undo', 'Linux x86_64', { code: 'KeyZ', ctrlKey: true, metaKey: false, shiftKey: false }],
		['redo on Linux', 'redo', 'Linux x86_64', { code: 'KeyZ', ctrlKey: true, metaKey: false, shiftKey: true }],
		['undo on a Mac', 'undo', 'MacIntel', { code: 'KeyZ', ctrlKey: false, metaKey: true, shiftKey: false }]
	] as const)('sends %s to the focused element as its key press', (_name, command, platform, keys) => {
		document.body.innerHTML = '<div contenteditable="true" tabindex="0"></div>';
		const field = document.querySelector('div')!;
		field.focus();
		const seen: KeyboardEvent[] = [];
		field.addEventListener('keydown', (event) => {
			seen.push(event);
			event.preventDefault();
		});
		const execCommand = vi.fn(() => true);
		document.execCommand = execCommand;
		expect(runEditCommand(command, document, platform)).toBe(true);
		expect(seen).toHaveLength(1);
		expect(seen[0]).toMatchObject(keys);
		expect(execCommand).not.toHaveBeenCalled();
	});

	it('reaches the page\'s own undo key when no field has the focus', () => {
		const onWindow = vi.fn((event: KeyboardEvent) => event.preventDefault());
		window.addEventListener('keydown', onWindow);
		const execCommand = vi.fn(() => true);
		document.execCommand = execCommand;
		try {
			expect(runEditCommand('undo', document, 'Linux x86_64')).toBe(true);
			expect(onWindow).toHaveBeenCalledTimes(1);
			expect(execCommand).not.toHaveBeenCalled();
		} finally {
			window.removeEventListener('keydown', onWindow);
		}
	});

	it('leaves a form field\'s typing to the platform only when nothing takes the key, and does nothing elsewhere', () => {
		const execCommand = vi.fn(() => true);
		document.execCommand = execCommand;
		expect(runEditCommand('redo', document, 'Linux x86_64')).toBe(false);
		expect(execCommand).not.toHaveBeenCalled();
		document.body.innerHTML = '<input aria-label="Fact" />';
		document.querySelector('input')!.focus();
		expect(runEditCommand('undo', document, 'Linux x86_64')).toBe(true);
		expect(execCommand).toHaveBeenCalledWith('undo');
	});

	it('follows the shell\'s events until stopped, ignoring payloads that are no command', async () => {
		let handler: ((payload: unknown) => void) | undefined;
		const unlisten = vi.fn();
		const stop = followEditMenu(async (next) => {
			handler = next;
			return unlisten;
		});
		await Promise.resolve();
		const onWindow = vi.fn();
		window.addEventListener('keydown', onWindow);
		handler!({ command: 'undo' });
		handler!({ command: 'print' });
		handler!(null);
		window.removeEventListener('keydown', onWindow);
		expect(onWindow).toHaveBeenCalledTimes(1);
		stop();
		expect(unlisten).toHaveBeenCalled();
		expect([editCommandOf({ command: 'redo' }), editCommandOf('undo')]).toEqual(['redo', null]);
	});
});
