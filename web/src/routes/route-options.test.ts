import { describe, expect, it } from 'vitest';
import * as rootLayout from './+layout';

// The desktop shell serves build/ by trying the exact file, then `<path>.html`, then
// the index.html fallback. These options decide which of those files exist.
const pageOptions = import.meta.glob<{ prerender?: boolean }>('./**/+page.ts', { eager: true });

describe('route options', () => {
	it('renders only in the client, with no trailing slashes, and falls back by default', () => {
		expect(rootLayout).toMatchObject({ ssr: false, prerender: false, trailingSlash: 'never' });
	});

	it('prerenders exactly the static section shells', () => {
		const prerendered = Object.entries(pageOptions)
			.filter(([, options]) => options.prerender === true)
			.map(([path]) => path.replace(/^\.\//, '/').replace(/\/\+page\.ts$/, ''))
			.sort();
		expect(prerendered).toEqual(['/archive', '/connections', '/in-work', '/library', '/selects']);
	});
});
