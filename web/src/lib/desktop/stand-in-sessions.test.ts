// The demo's stand-in (started by tools/run.sh with a sessions file) keeps a signed-in
// session across its own restart, so restarting the app keeps the user signed in; without
// the file (every test) a restart forgets every session.

import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { StandInControl } from '../../../stand-in/control-client';
import { startStandIn, type StandIn } from '../../../stand-in/server';
import { fixtureIds } from '../../../stand-in/state';

const freePorts = { apiPort: 0, authPort: 0, storagePort: 0 };
const running: StandIn[] = [];
const folders: string[] = [];

async function start(sessionsFile?: string): Promise<StandIn> {
	const standIn = await startStandIn({ ...freePorts, sessionsFile });
	running.push(standIn);
	return standIn;
}

async function signIn(standIn: StandIn): Promise<string> {
	const code = await new StandInControl(standIn.apiOrigin).signInCode(fixtureIds.ada);
	const reply = await fetch(`${standIn.authOrigin}/api/auth/auth-code`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify({ code })
	});
	expect(reply.status).toBe(200);
	return ((await reply.json()) as { data: { jwt: string } }).data.jwt;
}

async function sessionStatus(standIn: StandIn, token: string): Promise<number> {
	const reply = await fetch(`${standIn.authOrigin}/api/auth/session`, { headers: { Authorization: `Bearer ${token}` } });
	return reply.status;
}

async function restart(standIn: StandIn, sessionsFile?: string): Promise<StandIn> {
	await standIn.close();
	running.splice(running.indexOf(standIn), 1);
	return start(sessionsFile);
}

afterEach(async () => {
	await Promise.all(running.splice(0).map((standIn) => standIn.close()));
	await Promise.all(folders.splice(0).map((folder) => rm(folder, { recursive: true, force: true })));
});

describe('stand-in sessions across a restart', () => {
	it('keeps a session in the sessions file, without the token itself, until it is revoked', async () => {
		const folder = await mkdtemp(join(tmpdir(), 'stand-in-sessions-'));
		folders.push(folder);
		const file = join(folder, 'sessions.json');
		const first = await start(file);
		const token = await signIn(first);
		expect(await readFile(file, 'utf8')).not.toContain(token);

		const second = await restart(first, file);
		expect(await sessionStatus(second, token)).toBe(200);

		await new StandInControl(second.apiOrigin).revokeToken(token);
		const third = await restart(second, file);
		expect(await sessionStatus(third, token)).toBe(401);
	});

	it('forgets every session on a restart without a sessions file', async () => {
		const first = await start();
		const token = await signIn(first);
		expect(await sessionStatus(first, token)).toBe(200);
		const second = await restart(first);
		expect(await sessionStatus(second, token)).toBe(401);
	});
});
