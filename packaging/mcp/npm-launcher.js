#!/usr/bin/env node
// The command of the npm package @SCOPE@/@SERVER@: starts the @SERVER@ program of the platform
// package that npm installed for this system, with the host's standard streams. On Linux and
// macOS the program takes this process's place (process.execve, where Node has it), so that
// nothing stands between the host and the server; otherwise it runs as a child, with its exit
// status and the signal that ended it passed on.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const { constants } = require('node:os');
const path = require('node:path');

const server = '@SERVER@';
// The platform packages by Node's names for the system and processor. Windows on ARM runs the
// x64 program, which it emulates.
const packages = @PACKAGES@;
const supported = Object.keys(packages).join(', ');
const elsewhere = 'the Debian packages, the tarballs, the container image or an MCP bundle';

function fail(why) {
  process.stderr.write(
    `${server}: ${why}; npm has programs for ${supported}, and ${elsewhere} install it otherwise\n`);
  process.exit(1);
}

const platform = packages[`${process.platform}-${process.arch}`];
if (platform === undefined) fail(`no program for ${process.platform} ${process.arch}`);
const name = `@SCOPE@/${server}-${platform}`;
let folder;
try {
  // Found as require finds a package: beside this one, or inside it where npm nested it.
  folder = path.dirname(require.resolve(`${name}/package.json`));
} catch {
  fail(`the package ${name} is not installed (npm leaves it out with --omit=optional)`);
}
const program = path.join(folder, process.platform === 'win32' ? `${server}.exe` : server);

if (process.platform !== 'win32' && typeof process.execve === 'function') {
  // A failed process.execve ends some Node versions with an abort and a native stack trace
  // rather than an exception, so the program is checked first.
  try {
    if (!fs.statSync(program).isFile()) throw new Error('not a file');
    fs.accessSync(program, fs.constants.X_OK);
  } catch (error) {
    fail(`cannot start ${program}: ${error.message}`);
  }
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
