// Runs the stand-in as a process (the demo, the browser flows):
//   ./node_modules/.bin/tsx stand-in/main.ts
// Options come from the environment (see config.ts). Prints one JSON line with the
// three origins once listening; stops on SIGINT or SIGTERM.

import { optionsFromEnv } from './config';
import { startStandIn } from './server';

const standIn = await startStandIn(optionsFromEnv());
console.log(JSON.stringify({ api: standIn.apiOrigin, auth: standIn.authOrigin, storage: standIn.storageOrigin }));

const stop = () => {
	void standIn.close().then(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
