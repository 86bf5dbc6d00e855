// Bytes the stand-in keeps (uploaded originals, logos, replacement files) as files named
// by their SHA-256 in one folder: the state's own folder when it is kept across restarts,
// else a private temporary folder that goes with the stand-in. A file appears under its
// name only once complete and synced, so a name in the state always has its bytes.
// Renditions made from an original are cached in a subfolder; they can always be made
// again, so they are written without syncing.

import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { readFile, rename, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { nodeFileOps, syncFolder, writeAll, type FileOps } from './file-ops';

const digestPattern = /^[0-9a-f]{64}$/;

export class BlobStore {
	readonly folder: string;
	readonly #temporary: boolean;
	readonly #ops: FileOps;
	readonly #making = new Map<string, Promise<string>>();

	/** `folder`: where the bytes stay; none: a temporary folder removed by `close`. */
	constructor(folder?: string, ops: FileOps = nodeFileOps) {
		this.#ops = ops;
		this.#temporary = folder === undefined;
		this.folder = folder ?? mkdtempSync(join(tmpdir(), 'stand-in-media-'));
		ops.mkdirSync(join(this.folder, 'renditions'), { recursive: true });
	}

	static digestOf(bytes: Uint8Array): string {
		return createHash('sha256').update(bytes).digest('hex');
	}

	/** Keeps the bytes (once per content) and answers their digest. */
	put(bytes: Uint8Array): string {
		const digest = BlobStore.digestOf(bytes);
		const file = this.path(digest);
		if (existsSync(file)) return digest;
		const temporary = `${file}.tmp`;
		const fd = this.#ops.openSync(temporary, 'w', 0o600);
		try {
			writeAll(this.#ops, fd, bytes);
			this.#ops.fsyncSync(fd);
		} finally {
			this.#ops.closeSync(fd);
		}
		this.#ops.renameSync(temporary, file);
		syncFolder(this.#ops, this.folder);
		return digest;
	}

	has(digest: string): boolean {
		return digestPattern.test(digest) && existsSync(this.path(digest));
	}

	path(digest: string): string {
		if (!digestPattern.test(digest)) throw new Error(`Not a content digest: ${digest}`);
		return join(this.folder, digest);
	}

	read(digest: string): Promise<Buffer> {
		return readFile(this.path(digest));
	}

	/**
	 * The cached file of a copy made from kept bytes (a rendition), made now by `make`
	 * (which writes the given path, whose name ends like `name`) when not cached yet. Two
	 * asks for one copy share its making; a failed making is not cached.
	 */
	derivedFile(name: string, make: (target: string) => Promise<void>): Promise<string> {
		const file = join(this.folder, 'renditions', name);
		if (existsSync(file)) return Promise.resolve(file);
		let making = this.#making.get(name);
		if (!making) {
			const temporary = join(this.folder, 'renditions', `tmp-${randomBytes(6).toString('hex')}-${name}`);
			making = make(temporary)
				.then(() => rename(temporary, file))
				.then(() => file)
				.catch(async (error) => {
					await rm(temporary, { force: true });
					throw error;
				})
				.finally(() => this.#making.delete(name));
			this.#making.set(name, making);
		}
		return making;
	}

	close(): void {
		if (this.#temporary) rmSync(this.folder, { recursive: true, force: true });
	}
}
