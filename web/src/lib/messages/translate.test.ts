import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { messageCatalogue } from './catalogue';
import { hasMessage, setBrandNameSource, translate } from './translate';

describe('translate', () => {
	afterEach(() => setBrandNameSource(() => ''));

	it.each([
		['count 1 picks the "_one" form', 'postcard.sent', { count: 1 }, 'Postcard sent to 1 recipient.'],
		['count 0 picks the "_other" form', 'postcard.sent', { count: 0 }, 'Postcard sent to 0 recipients.'],
		['count 2 picks the "_other" form', 'visual-editor.publish-changes', { count: 2 }, '2 updates'],
		['a key without count forms uses its one text', 'visual-editor.character-count', { count: 3 }, '3 characters'],
		['a count given as text selects no form', 'visual-editor.character-count', { count: '1' }, '1 characters'],
		['every occurrence of a placeholder is filled', 'maintenance-description-empty', { wording: 'Trips', count: 2 },
			'Trips needs to be empty so you can remove it. Currently Trips contains 2 element(s).'],
		['a missing placeholder value becomes empty text', 'stack.publish-error', {}, 'Failed to publish '],
		['a null placeholder value becomes empty text', 'add-stack', { wordingStack: null }, 'Add '],
		['replacement patterns in values stay as typed', 'subscribe.title', { name: 'A $& B $1 $$' }, 'Subscribe to A $& B $1 $$'],
		['a placeholder-like value is not filled again', 'subscribe.title', { name: '{{count}}', count: 4 }, 'Subscribe to {{count}}'],
		['an unknown key comes back as it is', 'no.such-key', { count: 1 }, 'no.such-key'],
		['inherited object names are not keys', 'constructor', {}, 'constructor']
	])('%s', (_name, key, values, expected) => {
		expect(translate(key, values)).toBe(expected);
	});

	it('answers "brand.name" with the configured brand, falling back to the default', () => {
		expect(translate('brand.name')).toBe('Nimbra');
		setBrandNameSource(() => 'Lumen');
		expect(translate('brand.name')).toBe('Lumen');
		setBrandNameSource(() => '');
		expect(translate('brand.name')).toBe('Nimbra');
	});
});

describe('message table', () => {
	const keys = Object.keys(messageCatalogue);

	it('holds 314 keys, each count form paired with its partner', () => {
		expect(keys).toHaveLength(314);
		for (const key of keys) {
			const plural = /_(one|other)$/.exec(key);
			if (!plural) continue;
			const partner = key.replace(/_(one|other)$/, plural[1] === 'one' ? '_other' : '_one');
			expect(keys, `${key} has no ${partner}`).toContain(partner);
		}
	});

	it('has a text for every key the interface code asks for', () => {
		const sourceRoot = fileURLToPath(new URL('../..', import.meta.url));
		const used = new Map<string, string>();
		for (const file of sourceFiles(sourceRoot)) {
			const text = readFileSync(file, 'utf8');
			for (const match of text.matchAll(/\btranslate\(\s*(['"`])([^'"`$]+)\1/g)) {
				used.set(match[2], relative(sourceRoot, file));
			}
		}
		const missing = [...used].filter(([key]) => !hasMessage(key)).map(([key, file]) => `${key} (${file})`);
		expect(missing).toEqual([]);
	});
});

function* sourceFiles(folder: string): Generator<string> {
	for (const entry of readdirSync(folder, { withFileTypes: true })) {
		const path = join(folder, entry.name);
		if (entry.isDirectory()) yield* sourceFiles(path);
		else if (/\.(ts|svelte)$/.test(entry.name) && !/\.test\.ts$/.test(entry.name)) yield path;
	}
}
