import { describe, expect, it } from 'vitest';
import { accountLanguage } from './account-language';

describe('accountLanguage', () => {
	it.each([
		["the account's language", { language: 'de-DE' }, 'fr-FR', 'de-DE'],
		['an underscore form', { language: 'pt_BR' }, undefined, 'pt-BR'],
		["the account's locale", { locale: 'nb' }, 'fr-FR', 'nb'],
		["the system's when the account names none", {}, 'fr-FR', 'fr-FR'],
		['the next when one is no language tag', { language: 'not a tag!' }, 'sv', 'sv'],
		['English when nothing is known', null, undefined, 'en']
	])('%s', (_name, account, system, expected) => {
		expect(accountLanguage(account, system)).toBe(expected);
	});
});
