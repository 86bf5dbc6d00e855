import { describe, expect, it, vi } from 'vitest';
import { actionName, actionOfItem, describeItem, panelActions, visibleActions, type TopBarAction } from './top-bar-items';

describe('top-bar items', () => {
	it('reads each kind of item', () => {
		const onselect = vi.fn();
		const action = vi.fn();
		const menu = describeItem('publish', {
			type: 'menu',
			title: 'Publish',
			items: [{ name: 'now', label: 'Publish now' }, { name: 'later' }, null],
			defaultAction: 'now',
			primary: true,
			onselect
		});
		expect(menu).toMatchObject({
			kind: 'menu',
			entries: [
				{ name: 'now', label: 'Publish now' },
				{ name: 'later', label: 'later' }
			],
			defaultAction: 'now',
			primary: true,
			disabled: false
		});
		expect(describeItem('save', { type: 'button', appearance: 'button', title: 'Save', icon: 'check', action })).toMatchObject({
			kind: 'button',
			title: 'Save',
			icon: 'check'
		});
		// A "button" without the button appearance is a plain action.
		expect(describeItem('x', { type: 'button', title: 'Plain', action })).toMatchObject({ kind: 'action', action: { kind: 'button', label: 'Plain' } });
		expect(actionOfItem('count', { type: 'label', title: '3 photos' })).toMatchObject({ kind: 'label', text: '3 photos' });
		const plain = actionOfItem('upload', { title: 'Upload', badge: { text: 2, label: '2 waiting' }, action });
		expect(plain).toMatchObject({ kind: 'button', label: 'Upload', badge: { text: '2', label: '2 waiting' } });
		plain.onActivate?.();
		expect(action).toHaveBeenCalledOnce();
	});

	it('orders actions by order, then position, and leaves hidden ones out', () => {
		const actions: TopBarAction[] = [
			{ id: 'a', kind: 'button', order: 2 },
			{ id: 'b', kind: 'button' },
			{ id: 'c', kind: 'button', hidden: true },
			{ id: 'd', kind: 'label', order: 0 },
			{ id: 'e', kind: 'button', order: -1 }
		];
		expect(visibleActions(actions).map((action) => action.id)).toEqual(['e', 'b', 'd', 'a']);
	});

	it('names a button by its label and its badge label', () => {
		expect(actionName({ id: 'u', kind: 'button', label: 'Upload', badge: { text: '2', label: '2 waiting' } })).toBe('Upload, 2 waiting');
		expect(actionName({ id: 'u', kind: 'button', label: 'Upload', badge: { text: '2' } })).toBe('Upload');
	});

	it('keeps only action-shaped entries of a side panel', () => {
		expect(panelActions([{ id: 'a', kind: 'button', label: 'Delete' }, { id: 'b' }, 'x', null]).map((action) => action.id)).toEqual(['a']);
		expect(panelActions(undefined)).toEqual([]);
	});
});
