// Where the stand-in listens and whom it answers. The default ports are the ones the
// interface is built against by default (src/lib/api/app-config.svelte.ts) and the demo
// (tools/run.sh) uses; tests never take them: they pass port 0 for every origin and hand
// the interface the origins at run time (src/lib/api/app-config-origins.ts).

export interface StandInOptions {
	host: string;
	/** REST under "/api", the realtime socket and the test-only control API. */
	apiPort: number;
	/** The sign-in service. */
	authPort: number;
	/** Plays the foreign storage that signed upload URLs point at. */
	storagePort: number;
	/** Page origins that may call with credentials (CORS). */
	allowedOrigins: string[];
	/** Schemes (with ":") the sign-in page may send the browser back to. */
	callbackProtocols: string[];
	/** Logs each request to stdout. */
	verbose: boolean;
	/** Keeps issued sessions in this file across restarts (the demo); none: in memory only. */
	sessionsFile?: string;
	/**
	 * Keeps the whole state (records, versions, uploaded bytes) in this folder across
	 * restarts (the demo); none: every start begins from the fixtures, in memory.
	 */
	stateFolder?: string;
	/**
	 * Serves the accounts' sites itself (under "/site/" on the API origin) and points every
	 * account's and stack's public address there, so they open without the internet (the
	 * demo); otherwise the addresses stay on the reserved test domain, as tests name them.
	 */
	servesSites?: boolean;
}

export const defaultPorts = { api: 48710, auth: 48711, storage: 48712 } as const;

export const defaultAllowedOrigins = ['velmora://app'];

export const defaultOptions: StandInOptions = {
	host: '127.0.0.1',
	apiPort: defaultPorts.api,
	authPort: defaultPorts.auth,
	storagePort: defaultPorts.storage,
	allowedOrigins: defaultAllowedOrigins,
	callbackProtocols: ['nimbra:'],
	verbose: false
};

function port(value: string | undefined, fallback: number): number {
	const parsed = Number(value);
	return value !== undefined && Number.isInteger(parsed) && parsed >= 0 && parsed < 65536 ? parsed : fallback;
}

function list(value: string | undefined, fallback: string[]): string[] {
	if (value === undefined || value.trim() === '') return fallback;
	return value.split(',').map((entry) => entry.trim()).filter((entry) => entry !== '');
}

/**
 * Options from the environment: STANDIN_API_PORT, STANDIN_AUTH_PORT,
 * STANDIN_STORAGE_PORT, STANDIN_ALLOWED_ORIGINS (comma-separated),
 * STANDIN_CALLBACK_PROTOCOLS (comma-separated, e.g. "nimbra:"), STANDIN_VERBOSE=1,
 * STANDIN_SESSIONS_FILE (a file that keeps issued sessions across restarts),
 * STANDIN_STATE_DIR (a folder that keeps the whole state across restarts),
 * STANDIN_SERVE_SITES=1 (the accounts' public sites are the stand-in's own pages).
 */
export function optionsFromEnv(env: NodeJS.ProcessEnv = process.env): StandInOptions {
	return {
		host: defaultOptions.host,
		apiPort: port(env.STANDIN_API_PORT, defaultOptions.apiPort),
		authPort: port(env.STANDIN_AUTH_PORT, defaultOptions.authPort),
		storagePort: port(env.STANDIN_STORAGE_PORT, defaultOptions.storagePort),
		allowedOrigins: list(env.STANDIN_ALLOWED_ORIGINS, defaultOptions.allowedOrigins),
		callbackProtocols: list(env.STANDIN_CALLBACK_PROTOCOLS, defaultOptions.callbackProtocols),
		verbose: env.STANDIN_VERBOSE === '1',
		sessionsFile: env.STANDIN_SESSIONS_FILE?.trim() || undefined,
		stateFolder: env.STANDIN_STATE_DIR?.trim() || undefined,
		servesSites: env.STANDIN_SERVE_SITES === '1'
	};
}
