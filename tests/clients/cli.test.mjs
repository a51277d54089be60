// Both servers driven by the MCP Inspector's command-line mode, run from the local node_modules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { promisify } from 'node:util';
import { proseAuditor, learningPacer, toolsOf, methodText, acceptance } from './servers.mjs';

const run = promisify(execFile);
const require = createRequire(import.meta.url);
// The `mcp-inspector` command of the package, which users run as `npx mcp-inspector --cli`.
const inspectorCli = path.join(path.dirname(require.resolve('@modelcontextprotocol/inspector/package.json')),
  'clients/launcher/build/index.js');

// Runs the Inspector's CLI and parses what it prints. It ends with status 5 when the tool answered
// with isError true, still printing the result; `expectToolError` says that status is expected.
async function inspector(server, ...args) {
  return inspectorRun({ expectToolError: false }, server, ...args);
}

async function inspectorRun({ expectToolError }, server, ...args) {
  try {
    const { stdout } = await run(process.execPath, [inspectorCli, '--cli', server, ...args], { timeout: 60000 });
    assert.ok(!expectToolError, 'the Inspector should end with status 5 on a tool error');
    return JSON.parse(stdout);
  } catch (error) {
    if (!expectToolError || error.code !== 5) throw error;
    assert.match(error.stderr, /tool_is_error/);
    return JSON.parse(error.stdout);
  }
}

test('inspector lists the tools of both servers', async () => {
  assert.deepEqual((await inspector(proseAuditor, '--method', 'tools/list')).tools, toolsOf['prose-auditor']);
  assert.deepEqual((await inspector(learningPacer, '--method', 'tools/list')).tools, toolsOf['learning-pacer']);
});

test('inspector calls inspect_markdown with a --tool-arg', async () => {
  const result = await inspector(proseAuditor, '--method', 'tools/call', '--tool-name', 'inspect_markdown',
    '--tool-arg', 'text=# A\n- [ ] t');
  assert.deepEqual(result.structuredContent, {
    summary: { lines: 2, characters: 11, headings: 1, tasks: 1, open_tasks: 1, issues: 0 },
    headings: [], tasks: [], issues: [], truncated: false, method: methodText,
  });
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
});

test('inspector calls selection_report with the selection given as JSON', async () => {
  const result = await inspector(proseAuditor, '--method', 'tools/call', '--tool-name', 'selection_report',
    '--tool-arg', '_quillfen={"selection":"- [ ] a\\n- [ ] b\\n- [x] c"}');
  assert.deepEqual(result.structuredContent,
    { type: 'notification', payload: { level: 'info', message: 'Markdown 检查：2 项未完成任务' } });
});

test('inspector calls build_sprint with --tool-arg pairs, integers converted by the schema', async () => {
  const result = await inspector(learningPacer, '--method', 'tools/call', '--tool-name', 'build_sprint',
    '--tool-arg', 'topic=线性代数', 'days=2', 'daily_minutes=15', 'confidence=5', 'weak_points=特征值');
  assert.equal(result.isError, false);
  assert.deepEqual(result.structuredContent.phases, { foundation_days: 1, practice_days: 1, review_days: 0 });
  assert.deepEqual(result.structuredContent.schedule[1],
    { day: 2, phase: '练习', learn_minutes: 3, practice_minutes: 7, recall_minutes: 5, acceptance });
  assert.equal(result.structuredContent.weak_points, undefined);
  assert.equal(result.structuredContent.constraints.weak_points, '特征值');
});

test('inspector shows the out-of-range tool error', async () => {
  const result = await inspectorRun({ expectToolError: true }, learningPacer, '--method', 'tools/call',
    '--tool-name', 'build_sprint', '--tool-arg', 'topic=abc', 'days=0', 'daily_minutes=15', 'confidence=5');
  assert.deepEqual(result, { content: [{ type: 'text', text: '规划参数超出允许范围' }], isError: true });
});
