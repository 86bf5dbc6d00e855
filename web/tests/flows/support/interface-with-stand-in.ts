// The built interface on a free port beside a stand-in of the service on free ports that
// accepts the interface's origin: what every flow file and browser benchmark starts from.

import { join } from 'node:path';
import { optionsFromEnv } from '../../../stand-in/config';
import { startStandIn, type StandIn } from '../../../stand-in/server';
import { webRoot } from './web-build';
import { startStaticServer, type StaticServer } from './static-server';

export interface InterfaceWithStandIn {
	server: StaticServer;
	standIn: StandIn;
	/** What the pages are handed as the service origins; fonts come from the stand-in too. */
	origins: { app: string; api: string; auth: string; fonts: string };
	/** Stops the static server, then the stand-in. */
	close(): Promise<void>;
}

/** Serves web/build (plus `mounts`, URL prefix to folder) and starts the stand-in beside it. */
export async function startInterfaceWithStandIn(mounts: Record<string, string> = {}): Promise<InterfaceWithStandIn> {
	const server = await startStaticServer(join(webRoot, 'build'), 0, mounts);
	try {
		// Every run starts from the fixtures, whatever the shell keeps for the demo.
		const options = { ...optionsFromEnv(), apiPort: 0, authPort: 0, storagePort: 0, sessionsFile: undefined, stateFolder: undefined };
		options.allowedOrigins = [...options.allowedOrigins, server.origin];
		const standIn = await startStandIn(options);
		return {
			server,
			standIn,
			origins: { app: server.origin, api: standIn.apiOrigin, auth: standIn.authOrigin, fonts: `${standIn.apiOrigin}/fonts` },
			close: async () => {
				await server.close();
				await standIn.close();
			}
		};
	} catch (error) {
		await server.close();
		throw error;
	}
}
