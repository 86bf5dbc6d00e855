import { render, screen } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import RootPage from './+page.svelte';

describe('root page', () => {
	it('shows the library', () => {
		render(RootPage);
		expect(screen.getByRole('heading', { level: 2, name: 'Library' })).toBeInTheDocument();
	});
});
