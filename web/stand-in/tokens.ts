// Session tokens: JWTs (three base64url parts, `exp` in seconds) signed with a key
// made at start-up. Revocation is by token. Without a sessions file no token outlives
// the stand-in process; with one (the demo's `tools/run.sh`), every session issued is
// also kept there, so a restarted stand-in still accepts it until it expires or is
// revoked. The file holds only each token's SHA-256 and its claims: nothing in it can
// sign or stand for a token.

import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';

const base64url = (value: Buffer | string) => Buffer.from(value).toString('base64url');

export interface TokenClaims {
	sub: string;
	exp: number;
	iat: number;
	jti: string;
}

const hashOf = (token: string) => createHash('sha256').update(token).digest('hex');

function isClaims(value: unknown): value is TokenClaims {
	const claims = value as Partial<TokenClaims> | null;
	return (
		typeof claims === 'object' &&
		claims !== null &&
		typeof claims.sub === 'string' &&
		typeof claims.exp === 'number' &&
		typeof claims.iat === 'number' &&
		typeof claims.jti === 'string'
	);
}

/** The unexpired sessions of a sessions file; a missing or unreadable file holds none. */
function readSessions(file: string): Map<string, TokenClaims> {
	const sessions = new Map<string, TokenClaims>();
	if (!existsSync(file)) return sessions;
	try {
		const parsed = JSON.parse(readFileSync(file, 'utf8')) as { sessions?: Record<string, unknown> };
		for (const [hash, claims] of Object.entries(parsed.sessions ?? {})) {
			if (isClaims(claims) && claims.exp * 1000 > Date.now()) sessions.set(hash, claims);
		}
	} catch (failure) {
		console.error(`stand-in: ignoring the unreadable sessions file ${file}:`, failure);
	}
	return sessions;
}

export class TokenIssuer {
	readonly #key = randomBytes(32);
	readonly #revoked = new Set<string>();
	readonly #sessionsFile: string | undefined;
	readonly #sessions: Map<string, TokenClaims>;
	#counter = 0;

	/** `sessionsFile`: where issued sessions are kept across restarts (none: memory only). */
	constructor(sessionsFile?: string) {
		this.#sessionsFile = sessionsFile;
		this.#sessions = sessionsFile ? readSessions(sessionsFile) : new Map();
	}

	#saveSessions(): void {
		const file = this.#sessionsFile;
		if (!file) return;
		const now = Date.now();
		for (const [hash, claims] of this.#sessions) if (claims.exp * 1000 <= now) this.#sessions.delete(hash);
		// Replaced whole, so a stop in the middle leaves the old file or the new one. A file that
		// cannot be written costs only the sessions of the next restart, never this sign-in.
		const temporary = `${file}.tmp-${process.pid}`;
		try {
			writeFileSync(temporary, JSON.stringify({ sessions: Object.fromEntries(this.#sessions) }), { mode: 0o600 });
			renameSync(temporary, file);
		} catch (failure) {
			console.error(`stand-in: could not keep the sessions in ${file}:`, failure);
		}
	}

	#sign(unsigned: string): string {
		return createHmac('sha256', this.#key).update(unsigned).digest('base64url');
	}

	/** A token for the account, valid for the given seconds (negative: already expired). */
	issue(accountId: string, validForSeconds = 3600): string {
		const now = Math.floor(Date.now() / 1000);
		this.#counter += 1;
		const claims: TokenClaims = { sub: accountId, iat: now, exp: now + validForSeconds, jti: `t${this.#counter}` };
		const unsigned = `${base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${base64url(JSON.stringify(claims))}`;
		const token = `${unsigned}.${this.#sign(unsigned)}`;
		if (this.#sessionsFile) {
			this.#sessions.set(hashOf(token), claims);
			this.#saveSessions();
		}
		return token;
	}

	/** The claims of a session kept from an earlier run, when the token is one of them. */
	#keptSession(token: string): TokenClaims | null {
		const claims = this.#sessionsFile ? this.#sessions.get(hashOf(token)) : undefined;
		return claims && claims.exp * 1000 > Date.now() ? claims : null;
	}

	/** The claims of a valid, unexpired, unrevoked token, else null. */
	verify(token: string | undefined | null): TokenClaims | null {
		if (!token || this.#revoked.has(token)) return null;
		const parts = token.split('.');
		if (parts.length !== 3) return null;
		const expected = Buffer.from(this.#sign(`${parts[0]}.${parts[1]}`));
		const given = Buffer.from(parts[2]);
		if (expected.length !== given.length || !timingSafeEqual(expected, given)) return this.#keptSession(token);
		try {
			const claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8')) as TokenClaims;
			return typeof claims.sub === 'string' && claims.exp * 1000 > Date.now() ? claims : null;
		} catch {
			return null;
		}
	}

	revoke(token: string): void {
		this.#revoked.add(token);
		if (this.#sessions.delete(hashOf(token))) this.#saveSessions();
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
