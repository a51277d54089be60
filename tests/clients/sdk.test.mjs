// Both servers driven by the official MCP TypeScript SDK client over stdio.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { z } from 'zod';
import {
  proseAuditor, learningPacer, connect, close, endAll, toolsOf, methodText, sprintMethod, acceptance,
  requestTimeoutMs,
} from './servers.mjs';

after(endAll);

// A test fails once it has waited for a few requests' time, whatever it waits on.
const limit = { timeout: 4 * requestTimeoutMs };

const servers = [
  { name: 'prose-auditor', command: proseAuditor },
  { name: 'learning-pacer', command: learningPacer },
];

// Checks a success result: the text content parses to exactly the structured content.
function structured(result) {
  assert.equal(result.isError, false);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

function summary(lines, characters, headings, tasks, openTasks, issues) {
  return {
    summary: { lines, characters, headings, tasks, open_tasks: openTasks, issues },
    headings: [], tasks: [], issues: [], truncated: false, method: methodText,
  };
}

function notification(openTasks) {
  return { type: 'notification', payload: { level: 'info', message: `Markdown 检查：${openTasks} 项未完成任务` } };
}

for (const server of servers) {
  test(`${server.name}: handshake, ping, tool list, unsupported methods and a clean exit`, limit, async () => {
    const session = await connect(server.command);
    const { client } = session;
    assert.equal(session.protocolVersion, '2025-11-25');
    assert.deepEqual(client.getServerVersion(), { name: server.name, version: '1.0.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });

    assert.deepEqual(await client.ping(), {});
    assert.deepEqual((await client.listTools()).tools, toolsOf[server.name]);

    for (const method of ['resources/list', 'prompts/list', 'logging/setLevel']) {
      const params = method === 'logging/setLevel' ? { level: 'info' } : {};
      await assert.rejects(client.request({ method, params }, z.object({}).passthrough()), (error) => {
        assert.ok(error instanceof McpError, String(error));
        assert.equal(error.code, -32601);
        assert.match(error.message, /不支持的方法/);
        return true;
      });
    }
    assert.deepEqual(await client.ping(), {}, 'the connection stays usable');

    assert.equal(await close(session), 0);
    assert.equal(session.stderr, '');
  });
}

test('prose-auditor: both tools and the limit error', limit, async () => {
  const session = await connect(proseAuditor);
  const { client } = session;
  const call = (name, args) => client.callTool({ name, arguments: args });

  assert.deepEqual(structured(await call('inspect_markdown', { text: '# A\n- [ ] t' })), summary(2, 11, 1, 1, 1, 0));
  assert.deepEqual(
    structured(await call('inspect_markdown', { text: '# Σκοπός\n## σκοπός\n#### Σ\n```\n# x\n```\n- [x] a\n- [ ] 中文' })),
    summary(8, 54, 3, 2, 1, 2));
  assert.deepEqual(structured(await call('inspect_markdown', {})), summary(0, 0, 0, 0, 0, 0));
  assert.deepEqual(structured(await call('selection_report', { _quillfen: { selection: '- [ ] a\n- [x] b' } })), notification(1));
  assert.deepEqual(structured(await call('selection_report', { _quillfen: {} })), notification(0));

  const limit = { content: [{ type: 'text', text: '文本超过 100000 个字符' }], isError: true };
  assert.deepEqual(await call('inspect_markdown', { text: '中'.repeat(100001) }), limit);
  assert.deepEqual(await call('selection_report', { _quillfen: { selection: 'x'.repeat(100001) } }), limit);
  assert.deepEqual(structured(await call('inspect_markdown', { text: '😀'.repeat(100000) })), summary(1, 100000, 0, 0, 0, 0));

  assert.equal(await close(session), 0);
  assert.equal(session.stderr, '');
});

test('learning-pacer: a sprint, quoting, and the out-of-range error', limit, async () => {
  const session = await connect(learningPacer);
  const { client } = session;
  const call = (args) => client.callTool({ name: 'build_sprint', arguments: args });

  const plan = structured(await call({ topic: '线性 "代数"', days: 4, daily_minutes: 30, confidence: 5, weak_points: 'a\\b' }));
  const day = (n, phase) => ({ day: n, phase, learn_minutes: 6, practice_minutes: 18, recall_minutes: 6, acceptance });
  assert.deepEqual(plan, {
    topic: '线性 "代数"',
    constraints: { days: 4, daily_minutes: 30, total_minutes: 120, confidence: 5, weak_points: 'a\\b' },
    phases: { foundation_days: 1, practice_days: 2, review_days: 1 },
    schedule: [day(1, '理解'), day(2, '练习'), day(3, '练习'), day(4, '复盘')],
    method: sprintMethod,
  });

  const outOfRange = { content: [{ type: 'text', text: '规划参数超出允许范围' }], isError: true };
  for (const args of [
    { topic: 'abc', days: 31, daily_minutes: 30, confidence: 5, weak_points: '' },
    { topic: '', days: 3, daily_minutes: 30, confidence: 5, weak_points: '' },
    { topic: 'abc', days: '3', daily_minutes: 30, confidence: 5, weak_points: '' },
    { topic: 'abc', days: 3, daily_minutes: 14, confidence: 5, weak_points: '' },
    { topic: 'abc', days: 3, daily_minutes: 30, confidence: 6, weak_points: '' },
    { topic: 'x'.repeat(201), days: 3, daily_minutes: 30, confidence: 5, weak_points: '' },
  ]) {
    assert.deepEqual(await call(args), outOfRange, JSON.stringify(args).slice(0, 80));
  }

  assert.equal(await close(session), 0);
  assert.equal(session.stderr, '');
});

test('several requests in flight at once come back matched to their ids', limit, async () => {
  const session = await connect(proseAuditor);
  const texts = Array.from({ length: 40 }, (_, i) => '- [ ] t\n'.repeat(i));
  const results = await Promise.all(texts.map((text) =>
    session.client.callTool({ name: 'selection_report', arguments: { _quillfen: { selection: text } } })));
  results.forEach((result, i) => assert.deepEqual(structured(result), notification(i)));
  assert.equal(await close(session), 0);
});

test('a string id is echoed as a string', limit, async () => {
  const session = await connect(learningPacer);
  const { transport } = session;
  const reply = new Promise((resolve) => {
    const previous = transport.onmessage;
    transport.onmessage = (message) => (message.id === 'req-α' ? resolve(message) : previous?.(message));
  });
  await transport.send({ jsonrpc: '2.0', id: 'req-α', method: 'ping' });
  assert.deepEqual(await reply, { jsonrpc: '2.0', id: 'req-α', result: {} });
  assert.equal(await close(session), 0);
});
