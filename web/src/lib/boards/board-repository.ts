/**
 * The board repository as board actions see it, where a repository set keeps
 * it (`repository('board')`), and a repository over a plain map of board
 * records that the interface's local data and the stand-in service share.
 * The service's repository can also name the boards a user still holds
 * elsewhere (`heldBoardIds`); the interface's cannot, so trashing orphaned
 * boards happens on the service only. Single-threaded use.
 */
import { deepClone } from '../content/action';
import { mergeRecordUpdate, type ActionDb, type RecordRepository, type UpdateOptions } from '../content/action-db';
import type { Operation } from '../content/content-types';
import { isBoardShape, parseBoardContent, type BoardContent } from './board-document';

export interface BoardStory {
	id: string;
	title: string;
	publicationState: string;
	path: string;
}

/** A board as the service returns it. */
export interface BoardRecord {
	id: string;
	uid: string;
	name: string;
	type: 'main' | 'planning' | string;
	version: number;
	archivedAt: number | null;
	deletesAt?: number | null;
	content: BoardContent;
	thumbnailUrls?: string[];
	publishedBoardIds?: string[];
	stories?: BoardStory[];
	[key: string]: unknown;
}

const textList = (value: unknown): string[] | undefined =>
	value === undefined ? undefined : Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];

/**
 * A board record from the service in the shape the board views rely on: a text name,
 * lists of texts and of stories (each with a text id and title), a number version and
 * the document in normal form. Wrong types become their empty form instead of failing
 * the page half-way; a record that needs no change is returned as it is.
 */
export function readableBoardRecord(record: BoardRecord): BoardRecord {
	const stories = record.stories;
	const readableStories =
		stories === undefined
			? undefined
			: Array.isArray(stories)
				? stories
						.filter((story): story is BoardStory => !!story && typeof story === 'object' && typeof (story as { id?: unknown }).id === 'string')
						.map((story) => (typeof story.title === 'string' ? story : { ...story, title: '' }))
				: [];
	const fixed: BoardRecord = {
		...record,
		name: typeof record.name === 'string' ? record.name : '',
		version: typeof record.version === 'number' && Number.isFinite(record.version) ? record.version : 0,
		// Documents are put in normal form where they are read (loadBoard); here only one
		// that is not a board document at all becomes the empty document.
		content: isBoardShape(record.content) ? record.content : parseBoardContent(record.content),
		...(record.thumbnailUrls !== undefined ? { thumbnailUrls: textList(record.thumbnailUrls) } : {}),
		...(record.publishedBoardIds !== undefined ? { publishedBoardIds: textList(record.publishedBoardIds) } : {}),
		...(stories !== undefined ? { stories: readableStories } : {})
	};
	const changed = (Object.keys(fixed) as Array<keyof BoardRecord>).some((key) => {
		const before = record[key];
		const after = fixed[key];
		return Array.isArray(before) && Array.isArray(after) ? before.length !== after.length || before.some((entry, index) => entry !== after[index]) : before !== after;
	});
	return changed ? fixed : record;
}

export interface BoardListQuery {
	uid?: string;
	type?: string;
	offset?: number;
	limit?: number;
}

export interface BoardRepository extends Pick<RecordRepository, 'update'> {
	doc(id: string): Promise<BoardRecord | null>;
	docOrFail(id: string): Promise<BoardRecord>;
	list(query: BoardListQuery): Promise<BoardRecord[]>;
	create(record: Record<string, unknown>): Promise<Operation>;
	/** Stores a document already in normal form (the board actions pass what `parseBoardContent` gave them). */
	setContent(id: string, content: BoardContent): Promise<Operation>;
	increaseVersion(id: string): Promise<number>;
	setVersion(id: string, version: number): Promise<void>;
	/**
	 * True for a repository that holds only the boards this page has loaded: a board it
	 * does not know may still exist, so checks that need it are left to the service.
	 */
	readonly partial?: boolean;
	/** Boards the user's other unarchived boards reference; only the service knows them. */
	heldBoardIds?(uid: string, boardId: string): Promise<Set<string>>;
}

export const boardRepositoryMissing = 'Board repository is not registered on this db.';

/** The repository set's board repository; fails with "Board repository is not registered on this db.". */
export function boardRepositoryOf(db: ActionDb): BoardRepository {
	const repository = db.repository('board') as unknown as BoardRepository | undefined;
	if (!repository) throw new Error(boardRepositoryMissing);
	return repository;
}

/**
 * Makes `repository('board')` of the set answer with the given repository,
 * unless it already has one. Replayed operations on boards reach it the same way.
 */
export function installBoardRepository(db: ActionDb, repository: BoardRepository): void {
	if (db.repository('board')) return;
	const base = db.repository.bind(db);
	(db as { repository: ActionDb['repository'] }).repository = (name: string) =>
		name === 'board' ? (repository as unknown as RecordRepository) : base(name);
}

/** A board repository over a map of stored records (the records are changed in place). */
export class MapBoardRepository implements BoardRepository {
	constructor(
		protected readonly records: () => Map<string, BoardRecord>,
		private readonly createMessage = 'Boards are created through the API, not the local repository'
	) {}

	async doc(id: string): Promise<BoardRecord | null> {
		return this.records().get(id) ?? null;
	}

	async docOrFail(id: string): Promise<BoardRecord> {
		const record = await this.doc(id);
		if (!record) throw new Error(`Board not found: ${id}`);
		return record;
	}

	async list({ uid, type, offset = 0, limit = 50 }: BoardListQuery): Promise<BoardRecord[]> {
		return [...this.records().values()]
			.filter((record) => record.archivedAt == null && (!uid || record.uid === uid) && (!type || record.type === type))
			.slice(offset, offset + limit);
	}

	async create(_record: Record<string, unknown>): Promise<Operation> {
		throw new Error(this.createMessage);
	}

	async update(id: string, fields: Record<string, unknown>, options?: UpdateOptions): Promise<Operation> {
		const stored = this.records().get(id);
		const written = deepClone(fields);
		if (stored) {
			const merged = { ...written };
			if (Object.hasOwn(merged, 'content')) merged.content = parseBoardContent(merged.content);
			if (mergeRecordUpdate(stored, merged, options)) this.changed(stored);
		}
		return { type: 'update', targetType: 'board', targetId: id, data: written };
	}

	async setContent(id: string, content: BoardContent): Promise<Operation> {
		const stored = this.records().get(id);
		// Documents are never changed in place (the document operations always make new
		// ones), so the record and the operation share this one.
		if (stored) {
			stored.content = content;
			this.changed(stored);
		}
		return { type: 'update', targetType: 'board', targetId: id, data: { content } };
	}

	async increaseVersion(id: string): Promise<number> {
		const stored = await this.docOrFail(id);
		stored.version = (Number(stored.version) || 0) + 1;
		this.changed(stored);
		return stored.version;
	}

	async setVersion(id: string, version: number): Promise<void> {
		const stored = await this.docOrFail(id);
		stored.version = version;
		this.changed(stored);
	}

	/** Called after a record changed in place; stores that need to know override it. */
	protected changed(_record: BoardRecord): void {}
}
