/**
 * The payload types of the actions whose payloads have a schema of their own,
 * by action name, so a sender that names one of them is held to its fields by
 * the type check. Every other name takes a plain record (its class checks the
 * payload when it runs). Types only.
 */
import type { BoardActionInput, BoardActionName } from '../../boards/board-actions';
import type { SavePrintZinePayload } from '../../zine/save-print-zine-action';

export type TypedActionPayloads = { [N in BoardActionName]: BoardActionInput<N> } & {
	'stack.save-print-zine': SavePrintZinePayload;
};

/** The payload an action of this name takes: its schema's input, else any record. */
export type ActionPayloadOf<N extends string> = N extends keyof TypedActionPayloads ? TypedActionPayloads[N] : Record<string, unknown>;
