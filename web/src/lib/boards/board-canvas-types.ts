/**
 * The shapes the board canvas shares with its page and its node views: the node
 * state handed to a view, the canvas handle, the published mode, the side tools
 * and the context-menu request. Types only.
 */
import type { Point } from './board-camera';

export type PublishedMode = 'on' | 'half' | 'off';
export type EditSource = 'pointer' | 'key';
export type AddNodeKind = 'headline' | 'note' | 'board' | 'media';

/** What a node view is told about its node; the callbacks clear the requests once acted on. */
export interface BoardNodeState {
	selected: boolean;
	editRequested: boolean;
	editSource: EditSource | null;
	/** An open request (Space with this board node alone selected). */
	spaceRequested: boolean;
	/** Drawn dimmed (a published board with the published mode "half"). */
	dimmed: boolean;
	clearEditRequest(): void;
	clearSpaceRequest(): void;
}

/** What the page may ask of the canvas. */
export interface BoardCanvasHandle {
	/** The world point under a screen point. */
	clientToWorld(x: number, y: number): Point;
	/** World positions for `count` new items dropped at a screen point (or, without one, placed by the canvas). */
	positionsForFiles(count: number, point?: Point | null): Point[];
	/** Asks the node's view to edit (keyboard source). */
	requestEdit(id: string): void;
	setSelection(ids: readonly string[]): void;
}

export interface BoardContextMenuRequest {
	/** Screen point to open the menu at. */
	x: number;
	y: number;
	ids: string[];
}
