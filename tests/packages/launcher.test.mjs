// The npm main package's command (packaging/mcp/npm-launcher.js) as npm and a host run it: which
// platform package it chooses, that on Linux and macOS with a Node that has process.execve the
// program takes its place, that without it the program runs as its child with its status and
// signals passed on, and what it says when no program is there or it cannot be run.
//   PROSE_AUDITOR        the prose-auditor program for this machine, laid out here as npm
//                        lays out the main package and its linux-x64 package
//   NODE_WITHOUT_EXECVE  a Node.js without process.execve (Node 20)
//   INSTALLED            optional: a folder where npm installed the main packages and their
//                        linux-x64 packages from the release's tarballs, for the test through
//                        npx; without it that test is skipped
// The test runner's own Node must have process.execve (22.15 and later).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  chmodSync, closeSync, copyFileSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync,
  readlinkSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

import { launcherText } from '../../packaging/mcp/launcher.mjs';

const installed = process.env.INSTALLED;
const nodeWithoutExecve = process.env.NODE_WITHOUT_EXECVE;
assert.ok(process.env.PROSE_AUDITOR && nodeWithoutExecve, 'PROSE_AUDITOR and NODE_WITHOUT_EXECVE must be set');
const server = 'prose-auditor';
// The main package and its linux-x64 package as npm lays them out, the launcher made as the
// release makes it.
const laidOut = mkdtempSync(join(tmpdir(), 'launcher-layout-'));
process.on('exit', () => rmSync(laidOut, { recursive: true, force: true }));
const launcher = join(laidOut, 'node_modules', '@quillfen', server, 'bin', server);
const program = join(laidOut, 'node_modules', '@quillfen', `${server}-linux-x64`, server);
mkdirSync(join(laidOut, 'node_modules', '@quillfen', server, 'bin'), { recursive: true });
mkdirSync(join(laidOut, 'node_modules', '@quillfen', `${server}-linux-x64`), { recursive: true });
writeFileSync(launcher, launcherText(server));
chmodSync(launcher, 0o755);
writeFileSync(join(laidOut, 'node_modules', '@quillfen', `${server}-linux-x64`, 'package.json'),
              JSON.stringify({ name: `@quillfen/${server}-linux-x64` }));
copyFileSync(process.env.PROSE_AUDITOR, program);
chmodSync(program, 0o755);
const ping = '{"jsonrpc":"2.0","id":1,"method":"ping"}\n';
const pong = '{"jsonrpc":"2.0","id":1,"result":{}}\n';
// A test that hangs fails within this instead.
const limit = { timeout: 60_000 };

// Runs `command` with `args`; resolves to its status, signal and output once it has ended.
function run(command, args, { input = '', env = process.env, stdout = 'pipe' } = {}) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { env, stdio: ['pipe', stdout, 'pipe'] });
    let out = '';
    let err = '';
    child.stdout?.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('close', (status, signal) => resolve({ status, signal, out, err, pid: child.pid }));
    child.stdin.end(input);
  });
}

// Starts `command` and resolves once its first line of output has come, with the child and that
// line; the child's input stays open.
function startAndPing(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'inherit'], ...options });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve({ child, line: out });
    });
    child.on('error', reject);
    child.stdin.write(ping);
  });
}

function ended(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve([child.exitCode, child.signalCode]);
    else child.once('exit', (status, signal) => resolve([status, signal]));
  });
}

// The processes below `pid`, each with the program it runs.
function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* ended meanwhile */ }
  }
  const found = [];
  const visit = (parent) => {
    for (const [child, itsParent] of parents) {
      if (itsParent !== parent) continue;
      let exe = '';
      try { exe = readlinkSync(`/proc/${child}/exe`); } catch { /* ended meanwhile */ }
      found.push({ pid: child, exe });
      visit(child);
    }
  };
  visit(pid);
  return found;
}

test('the test runner has process.execve and NODE_WITHOUT_EXECVE has not', limit, async () => {
  assert.equal(typeof process.execve, 'function');
  const { out } = await run(nodeWithoutExecve, ['-p', 'typeof process.execve']);
  assert.equal(out.trim(), 'undefined');
});

test('the program of each system and processor, beside the main package or nested in it', limit, async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'launcher-'));
  // Node reports the system and processor that FAKE_PLATFORM and FAKE_ARCH name.
  const fake = join(scratch, 'fake-platform.cjs');
  writeFileSync(fake, `for (const [key, name] of [['platform', 'FAKE_PLATFORM'], ['arch', 'FAKE_ARCH']])
  Object.defineProperty(process, key, { value: process.env[name] });\n`);
  const cases = [
    { platform: 'linux', arch: 'x64', installs: 'linux-x64', want: 'linux-x64' },
    { platform: 'linux', arch: 'arm64', installs: 'linux-arm64', want: 'linux-arm64' },
    { platform: 'darwin', arch: 'x64', installs: 'darwin-x64', want: 'darwin-x64' },
    { platform: 'darwin', arch: 'arm64', installs: 'darwin-arm64', want: 'darwin-arm64' },
    { platform: 'win32', arch: 'x64', installs: 'win32-x64', want: 'win32-x64' },
    { platform: 'win32', arch: 'arm64', installs: 'win32-x64', want: 'win32-x64' },
    { platform: 'linux', arch: 'x64', installs: 'linux-x64', nested: true, want: 'linux-x64' },
    { platform: 'linux', arch: 'x64', installs: null,
      want: /^prose-auditor: the package @quillfen\/prose-auditor-linux-x64 is not installed \(npm leaves it out with --omit=optional\); npm has programs for .*, and .* install it otherwise\n$/ },
    { platform: 'freebsd', arch: 'x64', installs: 'linux-x64',
      want: /^prose-auditor: no program for freebsd x64; npm has programs for linux-x64, linux-arm64, / },
  ];
  try {
    for (const [k, c] of cases.entries()) {
      const name = `case ${k}: ${c.platform} ${c.arch}${c.nested ? ', nested' : ''}`;
      const top = join(scratch, String(k), 'node_modules', '@quillfen');
      mkdirSync(join(top, server, 'bin'), { recursive: true });
      copyFileSync(launcher, join(top, server, 'bin', server));
      writeFileSync(join(top, server, 'package.json'), JSON.stringify({ name: `@quillfen/${server}` }));
      if (c.installs) {
        const dir = c.nested ? join(top, server, 'node_modules', '@quillfen', `${server}-${c.installs}`)
          : join(top, `${server}-${c.installs}`);
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, 'package.json'), JSON.stringify({ name: `@quillfen/${server}-${c.installs}` }));
        // A program that says which package it is, that it took the arguments it was given, and
        // its process id.
        const file = join(dir, c.platform === 'win32' ? `${server}.exe` : server);
        writeFileSync(file, `#!/bin/sh\necho "${c.installs} $# $$"\n`);
        chmodSync(file, 0o755);
      }
      const result = await run(process.execPath, ['--require', fake, join(top, server, 'bin', server)], {
        env: { ...process.env, FAKE_PLATFORM: c.platform, FAKE_ARCH: c.arch },
      });
      if (typeof c.want === 'string') {
        const [chosen, count, pid] = result.out.trim().split(' ');
        assert.deepEqual([chosen, count], [c.want, '0'], name);
        // On Linux and macOS the program takes the launcher's place (the same process); on
        // Windows it runs as a child.
        if (c.platform === 'win32') assert.notEqual(Number(pid), result.pid, name);
        else assert.equal(Number(pid), result.pid, name);
        assert.equal(result.status, 0, name);
      } else {
        assert.match(result.err, c.want, name);
        assert.equal(result.status, 1, name);
      }
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('a program that is missing or cannot be run: one line and status 1, with or without process.execve', limit, async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'launcher-'));
  const cases = [
    { what: 'missing', make: () => {} },
    { what: 'not executable', make: (file) => { writeFileSync(file, '#!/bin/sh\necho ran\n'); chmodSync(file, 0o644); } },
    { what: 'a folder', make: (file) => mkdirSync(file) },
  ];
  try {
    for (const [k, c] of cases.entries()) {
      const top = join(scratch, String(k), 'node_modules', '@quillfen');
      mkdirSync(join(top, server, 'bin'), { recursive: true });
      copyFileSync(launcher, join(top, server, 'bin', server));
      const dir = join(top, `${server}-linux-x64`);
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, 'package.json'), JSON.stringify({ name: `@quillfen/${server}-linux-x64` }));
      c.make(join(dir, server));
      for (const node of [process.execPath, nodeWithoutExecve]) {
        const name = `${c.what}, ${node === process.execPath ? 'with' : 'without'} process.execve`;
        const result = await run(node, [join(top, server, 'bin', server)], { input: ping });
        assert.equal(result.status, 1, `${name}: ${result.err}`);
        assert.match(result.err, /^prose-auditor: cannot start \S+: [^\n]+; npm has programs for [^\n]+\n$/, name);
        assert.equal(result.out, '', name);
      }
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('with process.execve the program takes the launcher\'s place: same pid, no Node left', limit, async () => {
  const { child, line } = await startAndPing(process.execPath, [launcher]);
  assert.equal(line, pong);
  assert.equal(readlinkSync(`/proc/${child.pid}/exe`), program);
  child.stdin.end();
  assert.deepEqual(await ended(child), [0, null]);
});

test('through npx, only npm\'s own shell and the program run below npm for the session',
     { ...limit, skip: installed ? false : 'INSTALLED is not set: no release tarballs installed' }, async () => {
  const installedProgram = join(installed, 'node_modules', '@quillfen', `${server}-linux-x64`, server);
  const { child, line } = await startAndPing('npx', ['--no-install', server], { cwd: installed });
  assert.equal(line, pong);
  // npm runs a package's command through `sh -c`; the launcher's Node is gone.
  const below = descendants(child.pid);
  assert.equal(below.length, 2, JSON.stringify(below));
  assert.ok(['sh', 'dash', 'bash'].includes(basename(below[0].exe)), JSON.stringify(below));
  assert.equal(below[1].exe, installedProgram, JSON.stringify(below));
  child.stdin.end();
  assert.deepEqual(await ended(child), [0, null]);
});

test('without process.execve the program runs as a child: its status passes on', limit, async () => {
  const atEnd = await run(nodeWithoutExecve, [launcher], { input: ping });
  assert.deepEqual([atEnd.status, atEnd.signal, atEnd.out, atEnd.err], [0, null, pong, '']);
  // A reply that cannot be written: the program's 101 and its one line.
  const deviceFull = openSync('/dev/full', 'w');
  const full = await run(nodeWithoutExecve, [launcher], { input: ping, stdout: deviceFull });
  closeSync(deviceFull);
  assert.deepEqual([full.status, full.signal, full.err],
                   [101, null, 'failed printing to stdout: No space left on device\n']);
});

test('without process.execve a signal to the launcher ends the program and then the launcher by it', limit, async () => {
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGKILL to the program']) {
    const { child, line } = await startAndPing(nodeWithoutExecve, [launcher]);
    assert.equal(line, pong, signal);
    const below = descendants(child.pid);
    assert.deepEqual(below.map(({ exe }) => exe), [program], signal);
    if (signal.startsWith('SIGKILL')) process.kill(below[0].pid, 'SIGKILL');
    else child.kill(signal);
    const want = signal.startsWith('SIGKILL') ? 'SIGKILL' : signal;
    assert.deepEqual(await ended(child), [null, want], signal);
    assert.throws(() => process.kill(below[0].pid, 0), { code: 'ESRCH' }, `${signal}: the program still runs`);
  }
});
