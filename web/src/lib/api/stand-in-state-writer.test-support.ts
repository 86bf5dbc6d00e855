// Test support, run as its own process by the stand-in state's crash test: makes one
// change to the stand-in state kept in a folder, through the stand-in's own state store,
// and kills itself (SIGKILL) on entry to the N-th file call that writes (open for
// writing, write, sync, truncate, rename, unlink); at a write it first writes half of
// the bytes, so a torn line is left as a power cut leaves one. Prints "done" and the
// number of writing calls when the change finished before the N-th call came (N = 0: never).
//   node --import tsx stand-in-state-writer.test-support.ts <folder> <change> <N>

import { BlobStore } from '../../../stand-in/blob-store';
import { nodeFileOps, type FileOps } from '../../../stand-in/file-ops';
import { StateStore } from '../../../stand-in/persistence';
import { ServiceState } from '../../../stand-in/state';

export type StateChange = 'first-start' | 'add' | 'remove' | 'fold' | 'start-over-torn-journal';

export const keptBoardId = 'board-kept';
export const keptAssetId = 'asset-kept';
/** The journal is folded here past this size, so one change of `foldingTextBytes` folds it. */
const foldBytes = 64 * 1024;
export const foldingTextBytes = 100 * 1024;

/** The bytes of the kept logo: distinct per position, so a torn copy shows. */
export function keptLogo(): Uint8Array {
	return Uint8Array.from({ length: 200_000 }, (_, index) => (index * 7 + 3) % 251);
}

/** File calls that kill the process at the `killAt`-th writing call once armed. */
function killingOps(killAt: number): { ops: FileOps; arm: () => void; calls: () => number } {
	let armed = false;
	let calls = 0;
	const step = () => {
		if (!armed) return false;
		calls += 1;
		return calls === killAt;
	};
	const kill = (): never => {
		process.kill(process.pid, 'SIGKILL');
		throw new Error('unreachable');
	};
	const ops: FileOps = {
		...nodeFileOps,
		openSync: (path, flags, mode) => {
			if (flags !== 'r' && step()) kill();
			return nodeFileOps.openSync(path, flags, mode);
		},
		writeSync: (fd, data) => {
			if (step()) {
				nodeFileOps.writeSync(fd, data.subarray(0, Math.floor(data.length / 2)));
				kill();
			}
			return nodeFileOps.writeSync(fd, data);
		},
		fsyncSync: (fd) => (step() ? kill() : nodeFileOps.fsyncSync(fd)),
		ftruncateSync: (fd, length) => (step() ? kill() : nodeFileOps.ftruncateSync(fd, length)),
		renameSync: (from, to) => (step() ? kill() : nodeFileOps.renameSync(from, to)),
		unlinkSync: (path) => (step() ? kill() : nodeFileOps.unlinkSync(path))
	};
	return { ops, arm: () => (armed = true), calls: () => calls };
}

/** Opens the kept state of `folder` with `ops`, as the stand-in does at start-up. */
export function openKept(folder: string, ops: FileOps = nodeFileOps): { state: ServiceState; store: StateStore; blobs: BlobStore } {
	const blobs = new BlobStore(`${folder}/media`, ops);
	const state = new ServiceState(blobs);
	return { state, blobs, store: StateStore.open(folder, state, blobs, ops, foldBytes) };
}

/** Applies `change` to an open state; the caller commits. */
export function applyChange(state: ServiceState, change: StateChange): void {
	if (change === 'add') {
		state.collection('board').set(keptBoardId, { id: keptBoardId, uid: 'acc-ada', name: 'Kept', type: 'planning', content: { version: 1, items: {} } });
		state.collection('asset').set(keptAssetId, { id: keptAssetId, uid: 'acc-ada', bytes: keptLogo() });
		state.objectVersions.set(`board:${keptBoardId}`, 3);
	} else if (change === 'remove') {
		state.collection('board').delete('board-ada-trip');
	} else if (change === 'fold') {
		state.collection('board').set(keptBoardId, { id: keptBoardId, uid: 'acc-ada', name: 'x'.repeat(foldingTextBytes) });
	}
}

if (process.argv[1]?.endsWith('stand-in-state-writer.test-support.ts')) {
	const [folder, change, killAt] = process.argv.slice(2);
	const { ops, arm, calls } = killingOps(Number(killAt));
	// A start-up is itself the write under test; otherwise the kills start after it.
	if (change === 'first-start' || change === 'start-over-torn-journal') arm();
	const { state, store } = openKept(folder, ops);
	arm();
	applyChange(state, change as StateChange);
	store.commit();
	console.log(`done ${calls()}`);
}
