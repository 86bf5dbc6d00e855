// The official MCP TypeScript SDK client against our stdio server. The client starts the program
// as `--mcp --connection FILE`, initialises, lists the tools and calls all three; the windowed
// application is played by a small responder on the bridge socket that checks every request line
// byte for byte and answers like the interface would.
//
// Usage: tsx sdk_peer.mts <velmora-desktop binary> <web folder with node_modules>
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const [binary, webFolder] = process.argv.slice(2);
if (!binary || !webFolder) {
  console.error('usage: sdk_peer.mts <binary> <web folder>');
  process.exit(2);
}

// The SDK is installed with the web interface's packages, not beside this script.
const requireFromWeb = createRequire(join(resolve(webFolder), 'package.json'));
const { Client } = requireFromWeb('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = requireFromWeb('@modelcontextprotocol/sdk/client/stdio.js');

const watchdog = setTimeout(() => {
  console.error('the SDK peer test did not finish within 60 seconds');
  process.exit(1);
}, 60_000);

const folder = mkdtempSync(join(tmpdir(), 'velmora-sdk-'));
const endpoint = join(folder, 'bridge.sock');
const secret = 'a'.repeat(36) + 'b'.repeat(36);
const connectionFile = join(folder, 'connection.json');
writeFileSync(connectionFile, JSON.stringify({ endpoint, secret, file: connectionFile }), { mode: 0o600 });

interface Expectation {
  line: string;
  answer: unknown;
}
const expectations: Expectation[] = [];
const seenLines: string[] = [];

function expectLine(request: string, answer: unknown) {
  expectations.push({ line: `{"request":${request},"secret":"${secret}"}\n`, answer });
}

// Reads one line per connection, compares it with the next expected line and answers.
const responder = createServer((socket: Socket) => {
  let received = '';
  socket.on('data', (chunk) => {
    received += chunk.toString('utf8');
    const end = received.indexOf('\n');
    if (end < 0) return;
    const line = received.slice(0, end + 1);
    seenLines.push(line);
    const expected = expectations.shift();
    const answer = expected && expected.line === line ? expected.answer : { error: `unexpected line ${line}` };
    socket.end(JSON.stringify(answer) + '\n');
  });
});
await new Promise<void>((resolve) => responder.listen(endpoint, resolve));

const transport = new StdioClientTransport({
  command: binary,
  args: ['--mcp', '--connection', connectionFile],
  stderr: 'pipe',
});
let standardError = '';
transport.stderr?.on('data', (chunk: Buffer) => (standardError += chunk.toString('utf8')));
const client = new Client({ name: 'velmora-sdk-peer', version: '1.0.0' });

try {
  await client.connect(transport);
  // The transport keeps the child process to itself; its exit status is what an assistant's
  // host sees when it closes the session.
  const exited = new Promise<number | null>((resolve) => transport._process.once('exit', (code: number | null) => resolve(code)));

  assert.equal(client.getServerVersion()?.name, 'velmora-mcp');
  assert.match(client.getServerVersion()?.version ?? '', /^\d+\.\d+\.\d+$/);
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.equal(client.getInstructions(), undefined);

  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((tool: { name: string }) => tool.name),
    ['get_desktop_context', 'open_desktop_item', 'set_desktop_selection'],
  );
  assert.deepEqual(tools[1].inputSchema, {
    additionalProperties: false,
    properties: {
      id: { type: 'string' },
      kind: { enum: ['board', 'story', 'library', 'selects', 'in-work', 'archive'] },
    },
    required: ['kind'],
    type: 'object',
  });
  assert.deepEqual(tools[0].annotations, { destructiveHint: false, idempotentHint: true, openWorldHint: false, readOnlyHint: true });

  const context = {
    accountId: 'account-1',
    contextRevision: 4,
    pendingEdits: false,
    savedRevision: 12,
    selectedIds: [],
    subject: { id: 'board_1', type: 'board' },
    view: 'board',
  };
  expectLine('{"arguments":{},"method":"get_desktop_context"}', context);
  const read = await client.callTool({ name: 'get_desktop_context' });
  assert.equal(read.isError, false);
  assert.deepEqual(read.structuredContent, context);
  assert.deepEqual(read.content, [{ type: 'text', text: JSON.stringify(context) }]);

  expectLine('{"arguments":{"id":"board_1","kind":"board"},"method":"open_desktop_item"}', { error: 'Board unavailable' });
  const open = await client.callTool({ name: 'open_desktop_item', arguments: { kind: 'board', id: 'board_1' } });
  assert.equal(open.isError, true);
  assert.deepEqual(open.content, [{ type: 'text', text: 'Board unavailable' }]);
  assert.equal(open.structuredContent, undefined);

  expectLine('{"arguments":{"expectedContextRevision":4,"ids":["b","a","b"]},"method":"set_desktop_selection"}', {
    ...context,
    selectedIds: ['a', 'b'],
  });
  const select = await client.callTool({
    name: 'set_desktop_selection',
    arguments: { ids: ['b', 'a', 'b'], expectedContextRevision: 4 },
  });
  assert.equal(select.isError, false);
  assert.deepEqual((select.structuredContent as { selectedIds: string[] }).selectedIds, ['a', 'b']);

  // Refused before the socket is touched.
  const invalid = await client.callTool({ name: 'open_desktop_item', arguments: { kind: 'board' } });
  assert.deepEqual(invalid.content, [{ type: 'text', text: 'Invalid desktop request' }]);
  const extra = await client.callTool({ name: 'get_desktop_context', arguments: { verbose: true } });
  assert.deepEqual(extra.content, [{ type: 'text', text: 'Invalid desktop tool arguments' }]);
  assert.equal(seenLines.length, 3);
  assert.equal(expectations.length, 0);

  await client.close();
  assert.equal(await exited, 0);
  assert.ok(!standardError.includes(secret), 'the secret must never be logged');
  console.log('SDK peer: initialised, listed 3 tools and called all three');
} catch (error) {
  console.error(error);
  console.error('server standard error:', standardError);
  process.exitCode = 1;
} finally {
  clearTimeout(watchdog);
  responder.close();
  rmSync(folder, { recursive: true, force: true });
}
