import { describe, expect, it } from 'vitest';
import { webFontStylesheetUrl } from './web-font-url';

const css2 = 'https://fonts.googleapis.com/css2?';

describe('webFontStylesheetUrl', () => {
	it.each([
		{ name: 'regular 400 only: no weights', request: { family: 'Inter', regular: 400 }, query: 'family=Inter&display=swap' },
		{ name: 'one weight other than 400', request: { family: 'Inter', regular: 300 }, query: 'family=Inter:wght@300&display=swap' },
		{ name: 'regular and bold, sorted', request: { family: 'Open Sans', regular: 700, bold: 300 }, query: 'family=Open+Sans:wght@300;700&display=swap' },
		{ name: 'bold equal to regular', request: { family: 'Inter', regular: 400, bold: 400 }, query: 'family=Inter&display=swap' },
		{ name: 'italic', request: { family: ' Source Serif 4 ', regular: 400, bold: 600, italic: true }, query: 'family=Source+Serif+4:ital,wght@0,400;0,600;1,400;1,600&display=swap' },
		{ name: 'a name with a parameter of its own', request: { family: 'Inter&family=Evil', regular: 400 }, query: 'display=swap' },
		{ name: 'a name with a path', request: { family: '../x', regular: 400 }, query: 'display=swap' },
		{ name: 'a name over 60 characters', request: { family: 'A'.repeat(61), regular: 400 }, query: 'display=swap' },
		{ name: 'an empty name', request: { family: '  ', regular: 400 }, query: 'display=swap' }
	])('$name', ({ request, query }) => {
		expect(webFontStylesheetUrl(request)).toBe(css2 + query);
	});
});
