// The command of an npm main package, made from npm-launcher.js for one server: the npm scope,
// and the table of platform packages by Node's names for the system and processor (each
// platform's `os` with each of its `cpu`s), for the platforms given.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { release } from '../release.mjs';

const template = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'npm-launcher.js'), 'utf8');

// Returns the launcher's text for `server` choosing among `platforms` (rows of the release
// table; all of them unless given).
export function launcherText(server, platforms = release.platforms) {
  const packages = Object.fromEntries(platforms.flatMap((platform) =>
    platform.cpu.map((cpu) => [`${platform.os}-${cpu}`, platform.name])));
  return template.replaceAll('@SERVER@', server).replaceAll('@SCOPE@', release.npmScope)
    .replace('@PACKAGES@', JSON.stringify(packages, null, 2).replaceAll('\n', '\n  ').replace(/\n  }$/, '\n}'));
}
