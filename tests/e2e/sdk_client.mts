// The official MCP TypeScript SDK client, driven line by line by an end-to-end test. It starts the
// assistant's server command exactly as an assistant's configuration names it and passes its own
// environment on to it (the test gives it the windowed app's private folders), so the server
// process sees what the app sees.
//
// Usage: tsx sdk_client.mts <web folder with node_modules> <command> [args...]
//
// Standard output, one JSON line each:
//   on start   {"ready":true,"server":{name,version},"tools":[names]}  or {"ready":false,"error":text}
//   per call   {"id":n,"result":<CallToolResult>}                     or {"id":n,"error":text}
//   on close   {"id":n,"exitStatus":code,"stderr":text}
// Standard input, one JSON line each:
//   {"id":n,"tool":name,"arguments":{...}}   calls a tool; calls may overlap, answers carry the id
//   {"id":n,"close":true}                     closes the session and waits for the server to end
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const [webFolder, command, ...args] = process.argv.slice(2);
if (!webFolder || !command) {
  console.error('usage: sdk_client.mts <web folder> <command> [args...]');
  process.exit(2);
}

// The SDK is installed with the web interface's packages, not beside this script.
const requireFromWeb = createRequire(join(resolve(webFolder), 'package.json'));
const { Client } = requireFromWeb('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = requireFromWeb('@modelcontextprotocol/sdk/client/stdio.js');

function say(line: unknown) {
  process.stdout.write(JSON.stringify(line) + '\n');
}

function text(error: unknown) {
  return error instanceof Error ? error.message : String(error);
}

// The SDK hands the child only a short list of variables unless told otherwise.
const env = Object.fromEntries(Object.entries(process.env).filter((entry): entry is [string, string] => entry[1] !== undefined));
const transport = new StdioClientTransport({ command, args, env, stderr: 'pipe' });
let serverError = '';
transport.stderr?.on('data', (chunk: Buffer) => (serverError += chunk.toString('utf8')));
const client = new Client({ name: 'velmora-e2e-assistant', version: '1.0.0' });

try {
  await client.connect(transport);
} catch (error) {
  say({ ready: false, error: text(error), stderr: serverError });
  process.exit(1);
}
// The transport keeps the child process to itself; its exit status is what an assistant's host sees.
const exited = new Promise<number | null>((resolve) => transport._process.once('exit', (code: number | null) => resolve(code)));
const { tools } = await client.listTools();
say({ ready: true, server: client.getServerVersion(), tools: tools.map((tool: { name: string }) => tool.name) });

let closing: Promise<void> | undefined;
const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  let order: { id?: number; tool?: string; arguments?: Record<string, unknown>; close?: boolean };
  try {
    order = JSON.parse(line);
  } catch {
    say({ error: `not a JSON line: ${line}` });
    return;
  }
  if (order.close) {
    closing ??= client
      .close()
      .then(() => exited)
      .then((code: number | null) => say({ id: order.id, exitStatus: code, stderr: serverError }));
    return;
  }
  client
    .callTool({ name: order.tool, arguments: order.arguments })
    .then((result: unknown) => say({ id: order.id, result }))
    .catch((error: unknown) => say({ id: order.id, error: text(error) }));
});
lines.on('close', () => {
  closing ??= client.close();
  void closing.then(() => process.exit(0));
});
