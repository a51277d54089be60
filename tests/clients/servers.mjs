// Where the built servers are, and their fixed texts as the client tests expect them.
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

function requiredPath(name) {
  const path = process.env[name];
  assert.ok(path, `${name} must name the built server program`);
  return path;
}

export const proseAuditor = requiredPath('PROSE_AUDITOR');
export const learningPacer = requiredPath('LEARNING_PACER');

// A program that starts the servers, SERVER_LAUNCHER, given each server's name as its argument:
// wine64 for the Windows build, npx for the npm packages, podman for the images. It gets the
// environment it needs to run (SERVER_FOLDER: where it finds what it starts); a server started
// directly gets none.
const launcher = process.env.SERVER_LAUNCHER;

function transportOptions(command) {
  if (!launcher) return { command, args: [], env: {} };
  const env = {};
  for (const name of ['PATH', 'HOME', 'WINEPREFIX', 'WINEDEBUG', 'SERVER_FOLDER']) {
    if (process.env[name] !== undefined) env[name] = process.env[name];
  }
  return { command: launcher, args: [command], env };
}

// How long one request may take before its test fails: a server that stops answering fails the
// test that was waiting on it, rather than leaving it to hang until CTest's own limit. Under wine
// a program's start alone may take several seconds.
export const requestTimeoutMs = Number(process.env.CLIENT_REQUEST_TIMEOUT_MS ?? 30000);

// The SDK's client with that limit on every request it makes, initialize included.
class TimedClient extends Client {
  request(request, resultSchema, options) {
    return super.request(request, resultSchema, { timeout: requestTimeoutMs, ...options });
  }
}

// Every server started, so that those a failed test left running can be ended with the file.
const started = new Set();

// Starts `command` under the SDK's stdio client and connects. Returns the client, the transport,
// the protocol version the client settled on, and the server's standard error as it arrives.
export async function connect(command) {
  const transport = new StdioClientTransport({ ...transportOptions(command), stderr: 'pipe' });
  const session = { transport, protocolVersion: undefined, stderr: '' };
  transport.setProtocolVersion = (version) => { session.protocolVersion = version; };
  transport.stderr.on('data', (chunk) => { session.stderr += chunk; });
  session.client = new TimedClient({ name: 'client-test', version: '1.0.0' });
  started.add(transport);
  await session.client.connect(transport);
  return session;
}

// Ends every server still running, for the end of a test file: a test that failed or timed out
// may leave one, whose pipes would keep the test process from ending.
export async function endAll() {
  for (const transport of started) {
    transport._process?.kill('SIGKILL');
    await transport.close().catch(() => {});
  }
  started.clear();
}

// Closes the client and returns the server's exit code once it has ended.
export async function close(session) {
  const child = session.transport._process;
  assert.ok(child, 'the transport keeps its child process');
  const exited = new Promise((resolve) => {
    if (child.exitCode !== null) resolve(child.exitCode);
    else child.once('exit', (code, signal) => resolve(signal ?? code));
  });
  await session.client.close();
  return exited;
}

export const toolsOf = {
  'prose-auditor': [
    {
      name: 'inspect_markdown',
      description: '本地检查 Markdown 摘要，不读取或修改文件。',
      inputSchema: {
        type: 'object',
        properties: { text: { type: 'string', maxLength: 100000 } },
        required: ['text'],
        additionalProperties: false,
      },
    },
    {
      name: 'selection_report',
      description: '检查 Loomstead 当前选区。',
      inputSchema: {
        type: 'object',
        properties: { _quillfen: { type: 'object' } },
        required: ['_quillfen'],
        additionalProperties: false,
      },
    },
  ],
  'learning-pacer': [
    {
      name: 'build_sprint',
      description: '根据时间与掌握度生成确定性的学习冲刺骨架。',
      inputSchema: {
        type: 'object',
        properties: {
          topic: { type: 'string', maxLength: 200 },
          days: { type: 'integer', minimum: 1, maximum: 30 },
          daily_minutes: { type: 'integer', minimum: 15, maximum: 480 },
          confidence: { type: 'integer', minimum: 1, maximum: 5 },
          weak_points: { type: 'string', maxLength: 2000 },
        },
        required: ['topic', 'days', 'daily_minutes', 'confidence', 'weak_points'],
        additionalProperties: false,
      },
    },
  ],
};

export const methodText = 'line-based Markdown checks; line numbers refer to the supplied text';
export const sprintMethod =
  'deterministic time-box skeleton; the Agent must ground concrete tasks in the supplied course notes';
export const acceptance = '提交一项可检查产物并完成一次无提示回忆';
