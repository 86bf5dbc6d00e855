// The local stand-in of the service is a test and demo tool: the interface reaches the
// service only through its clients, so no module that ships in the interface imports
// the stand-in. Tests and their support files (`*.test-support.ts`, `testing/`) may.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const webFolder = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const standInFolder = join(webFolder, 'stand-in');

function sourceFiles(folder: string): string[] {
	return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
		const path = join(folder, entry.name);
		if (entry.isDirectory()) return entry.name === 'testing' ? [] : sourceFiles(path);
		return /\.(ts|js|svelte)$/.test(entry.name) ? [path] : [];
	});
}

const isTestCode = (path: string) => /\.test\.ts$|\.test-support\.ts$/.test(path);

/** The relative import specifiers of a file that lead into the stand-in's folder. */
function standInImports(path: string): string[] {
	const text = readFileSync(path, 'utf8');
	const specifiers = [...text.matchAll(/(?:from|import)\s*\(?\s*['"](\.[^'"]+)['"]/g)].map((match) => match[1]);
	return specifiers.filter((specifier) => !relative(standInFolder, resolve(dirname(path), specifier)).startsWith('..'));
}

describe('the interface and the stand-in', () => {
	it('no interface module imports the stand-in', () => {
		const offending = sourceFiles(join(webFolder, 'src'))
			.filter((path) => !isTestCode(path))
			.filter((path) => standInImports(path).length > 0)
			.map((path) => relative(webFolder, path));
		expect(offending).toEqual([]);
	});
});
