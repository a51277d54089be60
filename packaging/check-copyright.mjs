// Checks a Debian copyright file in the machine-readable format as a reader of that format takes
// it: for each shipped program, the last Files stanza that matches usr/bin/<program> is the one
// that applies, and its License must name exactly the project's licence and the licence of every
// component that packaging/components.sh lists for that program on the platform; every licence
// it names has a stand-alone License paragraph. Prints each fault; exits 1 when there is one.
//   usage: node check-copyright.mjs COPYRIGHT linux-amd64|linux-arm64
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [copyrightPath, kind] = process.argv.slice(2);
const release = JSON.parse(readFileSync(join(here, 'release.json'), 'utf8'));
const programs = [...release.servers.map((server) => server.name), ...release.tools];
// Debian's short names of the SPDX expressions that components.sh gives.
const debianNames = {
  MIT: 'Expat',
  'LGPL-2.1-or-later': 'LGPL-2.1+',
  'GPL-3.0-or-later WITH GCC-exception-3.1': 'GPL-3+ with GCC-Runtime-Library exception',
  'Unicode-3.0': 'Unicode-3.0',
};

const faults = [];
const paragraphs = readFileSync(copyrightPath, 'utf8').split(/\n[ \t]*\n/).map((text) => {
  const fields = {};
  let last = null;
  for (const line of text.split('\n')) {
    if (/^[ \t]/.test(line) && last) fields[last] += `\n${line.trim()}`;
    else if (/^[^:\s]+:/.test(line)) {
      last = line.slice(0, line.indexOf(':'));
      fields[last] = line.slice(line.indexOf(':') + 1).trim();
    }
  }
  return fields;
}).filter((fields) => Object.keys(fields).length > 0);

// A Files pattern of the format: `*` matches any run of characters, `/` included; `?` one.
const matches = (pattern, path) => new RegExp(`^${pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&')
  .replaceAll('*', '.*').replaceAll('?', '.')}$`).test(path);
const licences = (expression) => expression.split('\n')[0].split(/ and /).map((name) => name.trim());

const standAlone = new Set(paragraphs.filter((p) => p.License && !p.Files && !p.Format)
  .map((p) => p.License.split('\n')[0]));
const components = execFileSync('bash', [join(here, 'components.sh'), kind]).toString().trim()
  .split('\n').map((line) => line.split('\t'));
for (const program of programs) {
  const path = `usr/bin/${program}`;
  const applying = paragraphs.filter((p) => p.Files?.split(/\s+/).some((pattern) => matches(pattern, path)))
    .at(-1);
  if (!applying) {
    faults.push(`${path}: no Files stanza matches it`);
    continue;
  }
  const want = new Set(['Expat']);
  for (const [name, , licence, where] of components) {
    if (where !== 'all' && where !== program) continue;
    if (!debianNames[licence]) faults.push(`${name}: no Debian name for ${licence}`);
    want.add(debianNames[licence]);
  }
  const got = new Set(licences(applying.License ?? ''));
  const missing = [...want].filter((name) => !got.has(name));
  const extra = [...got].filter((name) => !want.has(name));
  if (missing.length || extra.length) {
    faults.push(`${path}: License is "${applying.License?.split('\n')[0]}" (stanza Files: ${applying.Files}); ` +
                `missing ${missing.join(', ') || 'nothing'}, not contained ${extra.join(', ') || 'nothing'}`);
  }
  for (const name of got) {
    if (!standAlone.has(name)) faults.push(`${path}: no stand-alone License paragraph for ${name}`);
  }
}
for (const fault of faults) console.log(`FAILED: ${fault}`);
console.log(`${copyrightPath}: ${programs.length} programs, ${faults.length} faults`);
process.exit(faults.length === 0 ? 0 : 1);
