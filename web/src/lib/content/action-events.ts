// The window events of the action engine (action-engine.ts), in a module of their own
// so that views can follow them without importing the engine. Pure: names and types.

export const actionEventNames = {
	pendingChanged: 'action-subject-pending-changed',
	versionGap: 'action-subject-version-gap',
	reloadRequested: 'action-subject-reload-requested',
	/** An own action could not be sent and waits for another try, or was taken at last. */
	saveStateChanged: 'action-save-state-changed'
} as const;

/** Detail of "action-save-state-changed". */
export interface ActionSaveState {
	objectType: string;
	objectId: string;
	actionId: string;
	/** True while the action waits to be sent again; false once the service took it or it ended. */
	unsaved: boolean;
	/** Why the last try failed, for the user. */
	reason?: string;
}
