// Keeps the stand-in's whole state in a folder across restarts (the demo, tools/run.sh):
// every record of every collection, the server-owned versions, and the parts that
// feature files keep beside the records (carousel drafts, postcard orders, replacement
// files, …), registered here with `persistedPart`. Bytes go to the blob store; the state
// holds their digests.
//
// On disk: "state.json", a snapshot {format, seq, entries}, and "journal.jsonl", one line
// per committed change: the SHA-256 of the line's JSON, a space, and {seq, changes} where
// each change is [key, value] or [key, null] for a removal. A commit appends one line and
// syncs it before the reply that reports the change leaves, so a kill loses at most the
// change being written: a torn last line fails its checksum and is cut off at the next
// start. When the journal outgrows the snapshot, the snapshot is replaced whole (temporary
// file, sync, rename) and the journal emptied; lines the snapshot already holds (a kill
// between the two) are skipped by their sequence number.
//
// Why files and not SQLite: the one well-kept SQLite package builds its native part on
// install, and without a prebuilt download it needs the node headers from the network, so
// a fresh machine reaching only the package registries could not install it; Node 20 has
// no SQLite of its own. A journal of whole records needs nothing but the file calls.
//
// Single-threaded; one stand-in per folder.

import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import type { BlobStore } from './blob-store';
import { nodeFileOps, replaceFile, writeAll, type FileOps } from './file-ops';
import { collectionNames, type CollectionName, type ServiceRecord, type ServiceState } from './state';

/** What a feature keeps beside the records: read out for saving, put back after a load. */
export interface PersistedPart {
	dump(state: ServiceState): unknown;
	restore(state: ServiceState, value: unknown): void;
}

const parts = new Map<string, PersistedPart>();

/** Registers a part of the state to keep; `name` must stay the same across versions. */
export function persistedPart(name: string, part: PersistedPart): void {
	parts.set(name, part);
}

// ---- values: JSON plus maps, sets and bytes ----

type Encoded = unknown;

function encode(value: unknown, blobs: BlobStore): Encoded {
	if (value instanceof Map) return { $map: [...value].map(([key, item]) => [encode(key, blobs), encode(item, blobs)]) };
	if (value instanceof Set) return { $set: [...value].map((item) => encode(item, blobs)) };
	if (value instanceof Uint8Array) return { $blob: blobs.put(value) };
	if (Array.isArray(value)) return value.map((item) => (item === undefined ? null : encode(item, blobs)));
	if (value !== null && typeof value === 'object') {
		const out: Record<string, unknown> = {};
		for (const [key, item] of Object.entries(value)) if (item !== undefined && typeof item !== 'function') out[key] = encode(item, blobs);
		return out;
	}
	return value;
}

function decode(value: Encoded, blobs: BlobStore, ops: FileOps): unknown {
	if (Array.isArray(value)) return value.map((item) => decode(item, blobs, ops));
	if (value === null || typeof value !== 'object') return value;
	const record = value as Record<string, unknown>;
	if (Array.isArray(record.$map)) return new Map((record.$map as Array<[unknown, unknown]>).map(([key, item]) => [decode(key, blobs, ops), decode(item, blobs, ops)]));
	if (Array.isArray(record.$set)) return new Set((record.$set as unknown[]).map((item) => decode(item, blobs, ops)));
	if (typeof record.$blob === 'string') return ops.readFileSync(blobs.path(record.$blob));
	return Object.fromEntries(Object.entries(record).map(([key, item]) => [key, decode(item, blobs, ops)]));
}

// ---- the state as keyed entries ----

const recordKey = (name: CollectionName, id: string) => `record:${name}:${id}`;
const versionsKey = 'versions';
const partKey = (name: string) => `part:${name}`;

/** Every entry of the state, each as the JSON text it is kept as. */
function entriesOf(state: ServiceState, blobs: BlobStore): Map<string, string> {
	const entries = new Map<string, string>();
	for (const name of collectionNames) {
		for (const [id, record] of state.collection(name)) entries.set(recordKey(name, id), JSON.stringify(encode(record, blobs)));
	}
	entries.set(versionsKey, JSON.stringify(Object.fromEntries(state.objectVersions)));
	for (const [name, part] of parts) entries.set(partKey(name), JSON.stringify(encode(part.dump(state), blobs)));
	return entries;
}

function applyEntries(state: ServiceState, entries: Map<string, unknown>, blobs: BlobStore, ops: FileOps): void {
	state.clear();
	const restoredParts: Array<[PersistedPart, unknown]> = [];
	for (const [key, value] of entries) {
		if (key === versionsKey) {
			for (const [subject, version] of Object.entries(value as Record<string, number>)) state.objectVersions.set(subject, Number(version));
			continue;
		}
		const [kind, name, ...rest] = key.split(':');
		if (kind === 'record' && (collectionNames as readonly string[]).includes(name)) {
			state.collection(name as CollectionName).set(rest.join(':'), decode(value, blobs, ops) as ServiceRecord);
		} else if (kind === 'part' && parts.has(name)) {
			restoredParts.push([parts.get(name)!, decode(value, blobs, ops)]);
		}
	}
	// Parts belong to the record maps just filled (several are keyed by them), so they come after.
	for (const [part, value] of restoredParts) part.restore(state, value);
}

// ---- the files ----

const formatVersion = 1;
/** The journal is folded into the snapshot once it is larger than this and than the snapshot. */
const defaultFoldBytes = 4 * 1024 * 1024;

const sha256 = (text: string) => createHash('sha256').update(text).digest('hex');

interface JournalLine {
	seq: number;
	changes: Array<[string, unknown]>;
}

/** The lines of a journal that are whole and intact, and how many bytes they take. */
function readJournal(text: string, file: string): { lines: JournalLine[]; validBytes: number } {
	const lines: JournalLine[] = [];
	let offset = 0;
	while (offset < text.length) {
		const end = text.indexOf('\n', offset);
		const parsed = end < 0 ? null : parseJournalLine(text.slice(offset, end));
		if (!parsed) {
			// A torn line can only be the last one a killed writer left.
			const rest = end < 0 ? '' : text.slice(end + 1);
			if (rest.split('\n').some((line) => parseJournalLine(line))) throw new Error(`The stand-in's journal ${file} is damaged in the middle; move it away to start afresh.`);
			break;
		}
		lines.push(parsed);
		offset = end + 1;
	}
	return { lines, validBytes: Buffer.byteLength(text.slice(0, offset)) };
}

function parseJournalLine(line: string): JournalLine | null {
	const space = line.indexOf(' ');
	if (space !== 64) return null;
	const json = line.slice(space + 1);
	if (sha256(json) !== line.slice(0, space)) return null;
	try {
		const parsed = JSON.parse(json) as JournalLine;
		return Number.isInteger(parsed.seq) && Array.isArray(parsed.changes) ? parsed : null;
	} catch {
		return null;
	}
}

export class StateStore {
	readonly #folder: string;
	readonly #state: ServiceState;
	readonly #blobs: BlobStore;
	readonly #ops: FileOps;
	readonly #foldBytes: number;
	/** Each entry as last written. */
	#saved = new Map<string, string>();
	#seq = 0;
	#journal: number | null = null;
	#journalBytes = 0;
	#snapshotBytes = 0;

	private constructor(folder: string, state: ServiceState, blobs: BlobStore, ops: FileOps, foldBytes: number) {
		this.#folder = folder;
		this.#state = state;
		this.#blobs = blobs;
		this.#ops = ops;
		this.#foldBytes = foldBytes;
	}

	get #snapshotFile(): string {
		return join(this.#folder, 'state.json');
	}

	get #journalFile(): string {
		return join(this.#folder, 'journal.jsonl');
	}

	/**
	 * Opens the folder (made when missing) and loads the state kept there into `state`; a
	 * folder without a state keeps `state` as it is and stores it as the first snapshot.
	 * Throws with a message naming the file when a snapshot or journal cannot be read: such a
	 * file is left as it is for the user to look at.
	 */
	static open(folder: string, state: ServiceState, blobs: BlobStore, ops: FileOps = nodeFileOps, foldBytes = defaultFoldBytes): StateStore {
		ops.mkdirSync(folder, { recursive: true });
		const store = new StateStore(folder, state, blobs, ops, foldBytes);
		if (store.#load()) store.#journal = ops.openSync(store.#journalFile, 'a', 0o600);
		else store.#fold();
		return store;
	}

	#load(): boolean {
		const ops = this.#ops;
		const entries = new Map<string, unknown>();
		let found = false;
		if (existsSync(this.#snapshotFile)) {
			const text = ops.readFileSync(this.#snapshotFile, 'utf8');
			let snapshot: { format?: unknown; seq?: unknown; entries?: unknown };
			try {
				snapshot = JSON.parse(text);
			} catch (error) {
				throw new Error(`The stand-in's state file ${this.#snapshotFile} cannot be read (${(error as Error).message}); move it away to start afresh.`);
			}
			if (snapshot.format !== formatVersion || !Number.isInteger(snapshot.seq) || typeof snapshot.entries !== 'object' || snapshot.entries === null) {
				throw new Error(`The stand-in's state file ${this.#snapshotFile} is not a state this stand-in knows; move it away to start afresh.`);
			}
			for (const [key, value] of Object.entries(snapshot.entries)) entries.set(key, value);
			this.#seq = snapshot.seq as number;
			this.#snapshotBytes = Buffer.byteLength(text);
			found = true;
		}
		if (existsSync(this.#journalFile)) {
			const text = ops.readFileSync(this.#journalFile, 'utf8');
			const { lines, validBytes } = readJournal(text, this.#journalFile);
			if (validBytes < Buffer.byteLength(text)) {
				const fd = ops.openSync(this.#journalFile, 'r+');
				try {
					ops.ftruncateSync(fd, validBytes);
					ops.fsyncSync(fd);
				} finally {
					ops.closeSync(fd);
				}
			}
			for (const line of lines) {
				if (line.seq <= this.#seq) continue;
				for (const [key, value] of line.changes) {
					if (value === null) entries.delete(key);
					else entries.set(key, value);
				}
				this.#seq = line.seq;
				found = true;
			}
			this.#journalBytes = validBytes;
		}
		if (!found) return false;
		applyEntries(this.#state, entries, this.#blobs, ops);
		this.#saved = new Map([...entries].map(([key, value]) => [key, JSON.stringify(value)]));
		return true;
	}

	/**
	 * Writes what changed since the last commit as one synced journal line. Throws when the
	 * line cannot be written; the change then stays in memory and goes with the next commit.
	 */
	commit(): void {
		if (this.#journal === null) return;
		const current = entriesOf(this.#state, this.#blobs);
		const changes: Array<[string, string | null]> = [];
		for (const [key, text] of current) if (this.#saved.get(key) !== text) changes.push([key, text]);
		for (const key of this.#saved.keys()) if (!current.has(key)) changes.push([key, null]);
		if (changes.length === 0) return;
		const seq = this.#seq + 1;
		const json = `{"seq":${seq},"changes":[${changes.map(([key, text]) => `[${JSON.stringify(key)},${text ?? 'null'}]`).join(',')}]}`;
		const line = Buffer.from(`${sha256(json)} ${json}\n`);
		writeAll(this.#ops, this.#journal, line);
		this.#ops.fsyncSync(this.#journal);
		this.#seq = seq;
		this.#saved = current;
		this.#journalBytes += line.length;
		if (this.#journalBytes > Math.max(this.#foldBytes, this.#snapshotBytes)) this.#fold();
	}

	/** Replaces the snapshot with everything now in memory and empties the journal. */
	#fold(): void {
		const current = entriesOf(this.#state, this.#blobs);
		const entries = [...current].map(([key, text]) => `${JSON.stringify(key)}:${text}`).join(',');
		const snapshot = Buffer.from(`{"format":${formatVersion},"seq":${this.#seq},"entries":{${entries}}}`);
		replaceFile(this.#ops, this.#snapshotFile, snapshot);
		this.#saved = current;
		this.#snapshotBytes = snapshot.length;
		this.#journal ??= this.#ops.openSync(this.#journalFile, 'a', 0o600);
		this.#ops.ftruncateSync(this.#journal, 0);
		this.#ops.fsyncSync(this.#journal);
		this.#journalBytes = 0;
	}

	close(): void {
		if (this.#journal !== null) this.#ops.closeSync(this.#journal);
		this.#journal = null;
	}
}
