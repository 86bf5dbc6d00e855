// A tiny static server for the built interface, with the desktop shell's lookup rules:
// the exact file, then `<path>.html`, then `<path>/index.html`, else index.html.
// Extra folders can be mounted under a prefix (the flows' page harness). Loopback only.

import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, sep } from 'node:path';

const contentTypes: Record<string, string> = {
	'.html': 'text/html; charset=utf-8',
	'.js': 'text/javascript; charset=utf-8',
	'.mjs': 'text/javascript; charset=utf-8',
	'.css': 'text/css; charset=utf-8',
	'.json': 'application/json; charset=utf-8',
	'.svg': 'image/svg+xml',
	'.png': 'image/png',
	'.jpg': 'image/jpeg',
	'.ico': 'image/x-icon',
	'.woff2': 'font/woff2',
	'.map': 'application/json; charset=utf-8'
};

export interface StaticServer {
	origin: string;
	close(): Promise<void>;
}

async function isFile(path: string): Promise<boolean> {
	try {
		return (await stat(path)).isFile();
	} catch {
		return false;
	}
}

/** The file a request path maps to under `root`, by the asset table's rules. */
async function lookUp(root: string, requestPath: string): Promise<string> {
	let decoded: string;
	try {
		decoded = decodeURIComponent(requestPath);
	} catch {
		return join(root, 'index.html');
	}
	const relative = normalize(decoded).replace(/^([/\\])+/, '');
	if (relative.split(sep).includes('..')) return join(root, 'index.html');
	const base = join(root, relative);
	const trimmed = base.replace(/[/\\]+$/, '');
	for (const candidate of [base, `${trimmed}.html`, join(trimmed, 'index.html')]) {
		if (await isFile(candidate)) return candidate;
	}
	return join(root, 'index.html');
}

export function startStaticServer(root: string, port: number, mounts: Record<string, string> = {}): Promise<StaticServer> {
	const server: Server = createServer(async (request, response) => {
		const { pathname } = new URL(request.url ?? '/', 'http://static.invalid');
		const mount = Object.keys(mounts).find((prefix) => pathname.startsWith(prefix));
		const file = mount
			? await lookUp(mounts[mount], pathname.slice(mount.length))
			: await lookUp(root, pathname);
		if (!(await isFile(file))) {
			response.writeHead(404).end('Not found');
			return;
		}
		response.writeHead(200, {
			'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream',
			'Cache-Control': 'no-store'
		});
		createReadStream(file).pipe(response);
	});
	return new Promise((resolve, reject) => {
		server.once('error', reject);
		server.listen(port, '127.0.0.1', () => {
			const address = server.address() as AddressInfo;
			resolve({
				origin: `http://127.0.0.1:${address.port}`,
				close: () =>
					new Promise<void>((done) => {
						server.close(() => done());
						server.closeAllConnections();
					})
			});
		});
	});
}
