// Test support: one in-process stand-in per test file, reset before every test, with
// both clients configured against it and signed in as the given account.

import { afterAll, beforeAll, beforeEach } from 'vitest';
import { StandInControl } from '../../../stand-in/control-client';
import { startStandIn, type StandIn } from '../../../stand-in/server';
import { fixtureIds } from '../../../stand-in/state';
import { configureApiClient } from './api-client';
import { appConfigFor, configureAppConfig } from './app-config.svelte';
import { setAuthHeaderProvider } from './app-client';

export interface StandInSession {
	standIn: StandIn;
	control: StandInControl;
	token: string;
}

export function useStandIn(accountId: string = fixtureIds.ada): StandInSession {
	const session = {} as StandInSession;
	const headers = () => ({ Authorization: `Bearer ${session.token}` });

	beforeAll(async () => {
		session.standIn = await startStandIn({ apiPort: 0, authPort: 0, storagePort: 0 });
		session.control = new StandInControl(session.standIn.apiOrigin);
	});

	afterAll(() => session.standIn.close());

	beforeEach(async () => {
		await session.control.reset();
		session.token = await session.control.token(accountId);
		const { apiOrigin, authOrigin } = session.standIn;
		configureAppConfig(appConfigFor({ token: session.token }, { app: 'http://127.0.0.1:1', api: apiOrigin, auth: authOrigin }));
		configureApiClient({ authHeaders: headers });
		setAuthHeaderProvider(headers);
	});

	return session;
}
