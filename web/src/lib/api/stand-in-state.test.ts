// The demo's stand-in keeps its whole state in a folder (tools/run.sh). A change killed at
// any step of its write must leave the state as it was before or as it is after, never
// anything else, and the state must take further changes: the writer process is killed
// on entry to every writing file call of the change in turn (at a write, after half of
// its bytes), and a fresh open then reads the folder back as the stand-in does at start-up.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { appendFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import { applyChange, foldingTextBytes, keptAssetId, keptBoardId, keptLogo, openKept, type StateChange } from './stand-in-state-writer.test-support';

const here = dirname(fileURLToPath(import.meta.url));
const writer = join(here, 'stand-in-state-writer.test-support.ts');
const webFolder = resolve(here, '../../..');
const folders: string[] = [];

afterAll(() => Promise.all(folders.map((folder) => rm(folder, { recursive: true, force: true }))));

/** Runs the writer: the number of writing calls when it finished the change, null when it was killed. */
function runWriter(folder: string, change: StateChange, killAt: number): Promise<number | null> {
	return new Promise((done, failed) => {
		const child = spawn(process.execPath, ['--import', 'tsx', writer, folder, change, String(killAt)], { cwd: webFolder, stdio: ['ignore', 'pipe', 'pipe'] });
		let output = '';
		let errors = '';
		child.stdout.on('data', (chunk) => (output += chunk));
		child.stderr.on('data', (chunk) => (errors += chunk));
		child.on('error', failed);
		child.on('close', (code, signal) => {
			const finished = /^done (\d+)$/m.exec(output);
			if (signal === 'SIGKILL') done(null);
			else if (code === 0 && finished) done(Number(finished[1]));
			else failed(new Error(`writer ended with ${code ?? signal}: ${errors}`));
		});
	});
}

async function newFolder(): Promise<string> {
	const folder = await mkdtemp(join(tmpdir(), 'stand-in-state-'));
	folders.push(folder);
	return folder;
}

/** The folder as the change finds it. */
async function prepared(change: StateChange): Promise<string> {
	const folder = await newFolder();
	if (change === 'first-start') return folder;
	const { state, store } = openKept(folder);
	if (change === 'start-over-torn-journal') {
		applyChange(state, 'add');
		store.commit();
		// Half a line, as a power cut during a later commit leaves it.
		await appendFile(join(folder, 'journal.jsonl'), '0123456789abcdef {"seq":9,"chan');
	}
	store.close();
	return folder;
}

type Seen = 'old' | 'new';

/** What a fresh open reads from the folder: the state before the change or after it. */
function readBack(folder: string, change: StateChange): Seen {
	const hadState = existsSync(join(folder, 'state.json'));
	const { state, store } = openKept(folder);
	try {
		const boards = state.collection('board');
		const kept = boards.get(keptBoardId);
		switch (change) {
			case 'first-start':
				expect(boards.has('board-ada-trip')).toBe(true);
				return hadState ? 'new' : 'old';
			case 'add': {
				const asset = state.collection('asset').get(keptAssetId);
				const parts = [kept?.name === 'Kept', asset !== undefined, state.objectVersions.get(`board:${keptBoardId}`) === 3];
				expect(new Set(parts).size, 'the change is kept whole or not at all').toBe(1);
				if (asset) expect(Buffer.compare(Buffer.from(asset.bytes as Uint8Array), Buffer.from(keptLogo()))).toBe(0);
				return kept ? 'new' : 'old';
			}
			case 'remove':
				return boards.has('board-ada-trip') ? 'old' : 'new';
			case 'fold':
				if (kept) expect(String(kept.name).length).toBe(foldingTextBytes);
				return kept ? 'new' : 'old';
			case 'start-over-torn-journal':
				expect(kept?.name).toBe('Kept');
				return 'new';
		}
	} finally {
		store.close();
	}
}

/** The state read back takes a further change, which a later open reads. */
function takesFurtherChanges(folder: string): void {
	const first = openKept(folder);
	first.state.collection('board').set('board-after', { id: 'board-after', uid: 'acc-ada', name: 'After' });
	first.store.commit();
	first.store.close();
	const second = openKept(folder);
	expect(second.state.collection('board').get('board-after')?.name).toBe('After');
	second.store.close();
}

/** Runs `task` for each of `items`, `width` at a time, in order of start. */
async function inBatches<T, R>(items: T[], width: number, task: (item: T) => Promise<R>): Promise<R[]> {
	const results: R[] = [];
	for (let start = 0; start < items.length; start += width) results.push(...(await Promise.all(items.slice(start, start + width).map(task))));
	return results;
}

describe('stand-in state kept across a kill at every write', () => {
	it.each<[StateChange]>([['first-start'], ['add'], ['remove'], ['fold'], ['start-over-torn-journal']])(
		'%s leaves the old state or the new one',
		async (change) => {
			const whole = await prepared(change);
			const calls = await runWriter(whole, change, 0);
			expect(readBack(whole, change)).toBe('new');
			// Every change has steps to kill at.
			expect(calls).toBeGreaterThan(0);
			const seen = await inBatches(
				Array.from({ length: calls! }, (_, index) => index + 1),
				4,
				async (killAt) => {
					const folder = await prepared(change);
					expect(await runWriter(folder, change, killAt), `killed at call ${killAt}`).toBeNull();
					const state = readBack(folder, change);
					takesFurtherChanges(folder);
					return state;
				}
			);
			// A kill before the first write keeps the old state; one at the last sync may already hold the new.
			if (change !== 'start-over-torn-journal') expect(seen[0]).toBe('old');
			console.log(`${change}: ${calls} kill points, ${seen.filter((state) => state === 'old').length} old, ${seen.filter((state) => state === 'new').length} new`);
		},
		120_000
	);
});
