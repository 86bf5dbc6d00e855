// Shapes of the service records the interface keeps. Only the fields the shared
// layers rely on are named; everything else a record carries is kept as it came.

export interface ServiceRecord {
	id: string;
	uid?: string;
	expiresAt?: number | null;
	updatedAt?: number | string | null;
	sorting?: number;
	[key: string]: unknown;
}

export interface Account extends ServiceRecord {
	email: string;
	status: string;
	role: string;
	emailVerified: boolean;
	username: string | null;
	name: string | null;
	pictureUrl: string | null;
}

export interface SlotRecord extends ServiceRecord {
	slots?: SlotRecord[];
}

export interface BlockRecord extends ServiceRecord {
	slots?: SlotRecord[];
}

export interface ContentDraft {
	blocks?: BlockRecord[];
	[key: string]: unknown;
}

export interface StackRecord extends ServiceRecord {
	type?: string;
	stackId?: string | null;
	slug?: string;
	path?: string;
	visibility?: string;
	version?: number;
	versionDraft?: number;
	contentDraft?: ContentDraft;
	spaceBlock?: BlockRecord | null;
	properties?: Record<string, unknown>;
}

export interface ActionRecord extends ServiceRecord {
	name: string;
	objectType?: string;
	objectId?: string;
	payload?: unknown;
	senderId?: string;
	operations?: OperationRecord[];
	reverseOps?: OperationRecord[];
	contentJson?: unknown;
	version?: number;
	isProcessed?: boolean;
}

export interface MediaRelation {
	uid: string;
	objectId: string;
	objectType: string;
	stackId?: string;
	mediaId: string;
	unused?: boolean;
	sorting: number;
	level?: number;
	[key: string]: unknown;
}

export type OperationType = 'create' | 'update' | 'delete' | 'attach' | 'detach' | 'reorder' | 'updateContent';

/** What a repository write did; actions collect these as their operations. */
export interface OperationRecord {
	type: OperationType;
	targetId: string;
	targetType: string;
	data?: unknown;
}
