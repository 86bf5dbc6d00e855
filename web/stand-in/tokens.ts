// Session tokens: JWTs (three base64url parts, `exp` in seconds) signed with a key
// made at start-up, so no token outlives the stand-in process. Revocation is by token.

import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

const base64url = (value: Buffer | string) => Buffer.from(value).toString('base64url');

export interface TokenClaims {
	sub: string;
	exp: number;
	iat: number;
	jti: string;
}

export class TokenIssuer {
	readonly #key = randomBytes(32);
	readonly #revoked = new Set<string>();
	#counter = 0;

	#sign(unsigned: string): string {
		return createHmac('sha256', this.#key).update(unsigned).digest('base64url');
	}

	/** A token for the account, valid for the given seconds (negative: already expired). */
	issue(accountId: string, validForSeconds = 3600): string {
		const now = Math.floor(Date.now() / 1000);
		this.#counter += 1;
		const claims: TokenClaims = { sub: accountId, iat: now, exp: now + validForSeconds, jti: `t${this.#counter}` };
		const unsigned = `${base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${base64url(JSON.stringify(claims))}`;
		return `${unsigned}.${this.#sign(unsigned)}`;
	}

	/** The claims of a valid, unexpired, unrevoked token, else null. */
	verify(token: string | undefined | null): TokenClaims | null {
		if (!token || this.#revoked.has(token)) return null;
		const parts = token.split('.');
		if (parts.length !== 3) return null;
		const expected = Buffer.from(this.#sign(`${parts[0]}.${parts[1]}`));
		const given = Buffer.from(parts[2]);
		if (expected.length !== given.length || !timingSafeEqual(expected, given)) return null;
		try {
			const claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8')) as TokenClaims;
			return typeof claims.sub === 'string' && claims.exp * 1000 > Date.now() ? claims : null;
		} catch {
			return null;
		}
	}

	revoke(token: string): void {
		this.#revoked.add(token);
	}

	reset(): void {
		this.#revoked.clear();
	}
}

/** The token of an "Authorization: Bearer …" header, else null. */
export function bearerOf(header: string | undefined): string | null {
	const match = /^Bearer\s+(\S+)$/i.exec(header ?? '');
	return match ? match[1] : null;
}
