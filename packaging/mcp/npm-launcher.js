#!/usr/bin/env node
// The command of the npm package @quillfen/@SERVER@: starts the @SERVER@ program of the platform
// package that npm installed for this system, with the host's standard streams. On Linux and
// macOS the program takes this process's place (process.execve, where Node has it), so that
// nothing stands between the host and the server; otherwise it runs as a child, with its exit
// status and the signal that ended it passed on.
'use strict';
const { spawn } = require('node:child_process');
const { constants } = require('node:os');
const path = require('node:path');

const server = '@SERVER@';
// The platform packages by Node's names for the system and processor. Windows on ARM runs the
// x64 program, which it emulates.
const packages = {
  'linux-x64': 'linux-x64',
  'linux-arm64': 'linux-arm64',
  'darwin-x64': 'darwin-x64',
  'darwin-arm64': 'darwin-arm64',
  'win32-x64': 'win32-x64',
  'win32-arm64': 'win32-x64',
};
const supported = 'Linux (x64, arm64), macOS (x64, arm64) and Windows (x64, arm64)';
const elsewhere = 'the Debian packages, the tarballs, the container image or an MCP bundle';

function fail(why) {
  process.stderr.write(
    `${server}: ${why}; npm has programs for ${supported}, and ${elsewhere} install it otherwise\n`);
  process.exit(1);
}

const platform = packages[`${process.platform}-${process.arch}`];
if (platform === undefined) fail(`no program for ${process.platform} ${process.arch}`);
const name = `@quillfen/${server}-${platform}`;
let folder;
try {
  // Found as require finds a package: beside this one, or inside it where npm nested it.
  folder = path.dirname(require.resolve(`${name}/package.json`));
} catch {
  fail(`the package ${name} is not installed (npm leaves it out with --omit=optional)`);
}
const program = path.join(folder, process.platform === 'win32' ? `${server}.exe` : server);

if (process.platform !== 'win32' && typeof process.execve === 'function') {
  try {
    process.execve(program, [program], process.env);
  } catch (error) {
    fail(`cannot start ${program}: ${error.message}`);
  }
}

const child = spawn(program, [], { stdio: 'inherit', windowsHide: true });
child.on('error', (error) => fail(`cannot start ${program}: ${error.message}`));
// A signal meant for the server reaches it, and this process ends when the server has. On
// Windows a console's Ctrl+C or Ctrl+Break reaches the server by itself.
const signals = process.platform === 'win32' ? ['SIGINT', 'SIGBREAK'] : ['SIGINT', 'SIGTERM', 'SIGHUP'];
for (const signal of signals) {
  process.on(signal, () => {
    if (process.platform !== 'win32') child.kill(signal);
  });
}
child.on('exit', (status, signal) => {
  if (signal === null) process.exit(status);
  // Ended by a signal: this process ends by the same one, so its parent sees what happened;
  // where Node ignores that signal (SIGPIPE), with the shell's status for it.
  for (const each of signals) process.removeAllListeners(each);
  process.kill(process.pid, signal);
  setTimeout(() => process.exit(128 + (constants.signals[signal] ?? 0)), 1000);
});
