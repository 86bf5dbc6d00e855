// The file calls the stand-in's durable state goes through, in one object so a test can
// stop the process at any one of them (the crash test kills it at every write step and
// reads back what is left). Synchronous on purpose: a change is on disk before the reply
// that reports it leaves, and nothing else runs while a record is half written.

import { closeSync, fsyncSync, ftruncateSync, mkdirSync, openSync, readdirSync, readFileSync, renameSync, unlinkSync, writeSync } from 'node:fs';
import { dirname } from 'node:path';

export interface FileOps {
	openSync: typeof openSync;
	writeSync: (fd: number, data: Uint8Array) => number;
	fsyncSync: typeof fsyncSync;
	ftruncateSync: typeof ftruncateSync;
	closeSync: typeof closeSync;
	renameSync: typeof renameSync;
	unlinkSync: typeof unlinkSync;
	mkdirSync: typeof mkdirSync;
	readFileSync: typeof readFileSync;
	readdirSync: typeof readdirSync;
}

export const nodeFileOps: FileOps = {
	openSync,
	writeSync: (fd, data) => writeSync(fd, data),
	fsyncSync,
	ftruncateSync,
	closeSync,
	renameSync,
	unlinkSync,
	mkdirSync,
	readFileSync,
	readdirSync
};

/** Writes all of `data` to `fd` (a write may take less than it is given). */
export function writeAll(ops: FileOps, fd: number, data: Uint8Array): void {
	let done = 0;
	while (done < data.length) done += ops.writeSync(fd, data.subarray(done));
}

/** Makes a rename or a new name in `folder` durable. */
export function syncFolder(ops: FileOps, folder: string): void {
	const fd = ops.openSync(folder, 'r');
	try {
		ops.fsyncSync(fd);
	} finally {
		ops.closeSync(fd);
	}
}

/**
 * Replaces `file` whole: written to a temporary name beside it, synced, renamed over the
 * old one and the folder synced, so a stop at any step leaves the old file or the new one.
 */
export function replaceFile(ops: FileOps, file: string, data: Uint8Array): void {
	const temporary = `${file}.tmp`;
	const fd = ops.openSync(temporary, 'w', 0o600);
	try {
		writeAll(ops, fd, data);
		ops.fsyncSync(fd);
	} finally {
		ops.closeSync(fd);
	}
	ops.renameSync(temporary, file);
	syncFolder(ops, dirname(file));
}
