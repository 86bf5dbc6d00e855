/**
 * The language an account reads dates and numbers in: the account's own `language` (or
 * `locale`) when it is a valid language tag, else the system's, else English. Pure.
 */
export function accountLanguage(account: object | null | undefined, system: string | undefined = globalThis.navigator?.language): string {
	const record = (account ?? {}) as { language?: unknown; locale?: unknown };
	for (const candidate of [record.language, record.locale, system]) {
		if (typeof candidate !== 'string' || candidate.trim() === '') continue;
		try {
			return Intl.getCanonicalLocales(candidate.trim().replace('_', '-'))[0];
		} catch {
			// Not a language tag: try the next.
		}
	}
	return 'en';
}
