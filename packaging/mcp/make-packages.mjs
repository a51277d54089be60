// Makes the packages that MCP hosts install servers from, for both servers, from the stripped
// release programs and the one version CMake knows:
//   - npm: a main package `<scope>/<server>` with the command and `mcpName`, and one package a
//     platform holding the program, which the main package names as optional dependencies;
//   - MCP bundles: one `.mcpb` a server and platform, checked by the bundle tool and written as a
//     zip whose every byte follows from its files, signed when a certificate is given;
//   - server.json, one a server, in the registry's format, naming the npm, OCI and mcpb packages.
// The tools a bundle's manifest lists are read from the program itself (`tools/list`); the
// servers, the platforms, the version and the names come from the release table.
//   usage: node make-packages.mjs STAGING-FOLDER OUTPUT-FOLDER
// STAGING-FOLDER holds programs/<platform>/ for each platform of the table (and
// <universal>-universal for each universal program), where they were built, and
// notices/<platform>/THIRD-PARTY-NOTICES; the packages' sources are put together in it too. Every time stamp is SOURCE_DATE_EPOCH. With
// MCPB_CERTIFICATE and MCPB_KEY (PEM files) set, every bundle is signed with them.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32, deflateRawSync } from 'node:zlib';

import {
  homepage, imageName, npmName, registryName, release, version,
} from '../release.mjs';
import { launcherText } from './launcher.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const source = resolve(here, '..', '..');
const [stagingArgument, outArgument] = process.argv.slice(2);
const staging = resolve(stagingArgument);
const programs = join(staging, 'programs');
const out = resolve(outArgument);
const mcpb = join(here, 'node_modules', '.bin', 'mcpb');
const epoch = Number(process.env.SOURCE_DATE_EPOCH ?? 0);

const servers = Object.fromEntries(release.servers.map(({ name, ...about }) => [name, about]));
// The platforms by Node's names (process.platform and process.arch): each npm package's `os` and
// `cpu`, and each bundle's platform. Windows 11 on ARM runs x64 programs, so the win32-x64
// package serves arm64 as well. A bundle's manifest cannot name a processor, so a system whose
// slices make one universal program has one bundle, holding that program. Platforms whose
// programs were not built here (macOS without zig) are left out.
const built = (platform) => existsSync(join(programs, platform));
const npmPlatforms = release.platforms.filter((platform) => built(platform.name))
  .map((platform) => ({ ...platform, notices: platform.name }));
const bundlePlatforms = [
  ...release.platforms.filter((platform) => !platform.universal && built(platform.name))
    .map((platform) => ({ ...platform, notices: platform.name })),
  ...release.universal.filter((universal) => built(`${universal.name}-universal`))
    .map((universal) => ({ ...universal, programs: `${universal.name}-universal`, notices: universal.name })),
];
for (const platform of release.platforms) {
  if (!built(platform.name)) console.log(`no programs for ${platform.name}: its packages are left out`);
}
const releaseUrl = `${homepage}/releases/download/v${version}`;
const author = release.maintainer;
const license = readFileSync(join(source, 'LICENSE'));

function writeJson(path, value) {
  writeFileSync(path, `${JSON.stringify(value, null, 2)}\n`);
}

function sha256(path) {
  return createHash('sha256').update(readFileSync(path)).digest('hex');
}

// The tools a server lists, asked of its program for this machine (the platform whose programs
// run in the tests with no runner).
function toolsOf(server) {
  const request = '{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n';
  const here = release.platforms.find((platform) => platform.run.length === 0).name;
  const reply = execFileSync(join(programs, here, server), { input: request });
  return JSON.parse(reply.toString()).result.tools;
}

// Makes `dir` afresh with the licence, the notices of the platform's program and, at `at` inside
// it, the program of `platform`; returns the program's name.
function stage(dir, at, server, platform) {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(join(dir, at), { recursive: true });
  const program = `${server}${platform.suffix}`;
  copyFileSync(join(programs, platform.programs ?? platform.name, program), join(dir, at, program));
  chmodSync(join(dir, at, program), 0o755);
  writeFileSync(join(dir, 'LICENSE'), license);
  copyFileSync(join(staging, 'notices', platform.notices, 'THIRD-PARTY-NOTICES'),
               join(dir, 'THIRD-PARTY-NOTICES'));
  return program;
}

// What npm shows of a package: where it comes from and whom to tell, public from the first
// publish of a scoped name.
const npmMetadata = {
  license: 'MIT',
  author: `${author.name} <${author.email}>`,
  homepage: `${homepage}#readme`,
  repository: { type: 'git', url: `git+${homepage}.git` },
  bugs: { url: `${homepage}/issues` },
  // The main package's command needs a Node.js this recent; a platform package runs no Node.
  engines: { node: release.nodeEngines },
  publishConfig: { access: 'public' },
};

function hostConfiguration(server) {
  return JSON.stringify({ mcpServers: { [server]: { command: 'npx', args: ['-y', npmName(server)] } } },
                        null, 2);
}

// The npm packages: the program of a platform in a package of its own, chosen by npm through its
// os and cpu fields, and the main package whose command starts it.
function npmPackages(server, { description, keywords }) {
  const folder = join(out, 'npm');
  const sources = join(staging, 'npm');
  mkdirSync(folder, { recursive: true });
  const made = [];
  for (const platform of npmPlatforms) {
    const name = `${server}-${platform.name}`;
    const dir = join(sources, name);
    const program = stage(dir, '.', server, platform);
    const systems = `${platform.os} ${platform.cpu.join(' and ')}`;
    writeJson(join(dir, 'package.json'), {
      name: npmName(name), version, description: `${server} for ${systems}`, keywords,
      ...npmMetadata, os: [platform.os], cpu: platform.cpu,
      files: [program, 'LICENSE', 'THIRD-PARTY-NOTICES'],
    });
    writeFileSync(join(dir, 'README.md'), `# ${npmName(name)}

The \`${server}\` MCP server program for ${systems}. npm installs it by itself as an optional
dependency of [\`${npmName(server)}\`](https://www.npmjs.com/package/${npmName(server)}), whose
command starts it: install and configure that package, not this one.

\`THIRD-PARTY-NOTICES\` lists what the program contains besides its own code, with the licences.
`);
    made.push(dir);
  }
  const dir = join(sources, server);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(join(dir, 'bin'), { recursive: true });
  const launcher = launcherText(server, npmPlatforms);
  writeFileSync(join(dir, 'bin', server), launcher);
  chmodSync(join(dir, 'bin', server), 0o755);
  writeFileSync(join(dir, 'LICENSE'), license);
  writeJson(join(dir, 'package.json'), {
    name: npmName(server), version, description, keywords, ...npmMetadata,
    mcpName: registryName(server),
    bin: { [server]: `bin/${server}` }, files: ['bin', 'LICENSE'],
    optionalDependencies: Object.fromEntries(
      npmPlatforms.map((platform) => [npmName(`${server}-${platform.name}`), version])),
  });
  writeFileSync(join(dir, 'README.md'), `# ${npmName(server)}

${description}. An MCP server over stdio (protocol 2025-11-25), one small native program that
reads nothing but its standard input; every reply is fixed byte for byte.

A host starts it with npx:

\`\`\`json
${hostConfiguration(server)}
\`\`\`

npm brings the program of the system as an optional dependency: Linux (x64, arm64), macOS (x64,
arm64) and Windows (x64, and arm64 through Windows' x64 emulation). Installed with
\`--omit=optional\`, the command has no program to start and says so. Other ways to install
(Debian packages, tarballs, container images, MCP bundles): ${homepage}#readme.
`);
  made.push(dir);
  for (const packageDir of made) {
    execFileSync('npm', ['pack', '--silent', '--pack-destination', folder], { cwd: packageDir });
  }
}

// The DOS date and time of a zip entry for `seconds` since 1970 (UTC), no earlier than 1980.
function dosDateTime(seconds) {
  const date = new Date(Math.max(seconds, 315532800) * 1000);
  return {
    time: (date.getUTCHours() << 11) | (date.getUTCMinutes() << 5) | (date.getUTCSeconds() >> 1),
    date: ((date.getUTCFullYear() - 1980) << 9) | ((date.getUTCMonth() + 1) << 5) | date.getUTCDate(),
  };
}

// Writes the files `names` of `dir` as a zip: the entries sorted (or in the order given), deflated, each with the Unix
// mode of its kind and the one time SOURCE_DATE_EPOCH in UTC, no extra fields. The same files give the same bytes.
function writeZip(dir, names, output, { sorted = true } = {}) {
  const { time, date } = dosDateTime(epoch);
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const name of sorted ? [...names].sort() : names) {
    const data = readFileSync(join(dir, name));
    const compressed = deflateRawSync(data, { level: 9 });
    const nameBytes = Buffer.from(name, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);  // version needed: deflate
    local.writeUInt16LE(0x0800, 6);  // names in UTF-8
    local.writeUInt16LE(8, 8);
    local.writeUInt16LE(time, 10);
    local.writeUInt16LE(date, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(compressed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE((3 << 8) | 20, 4);  // made by Unix, so the mode below counts
    local.copy(central, 6, 4, 30);  // needed version to name length, as in the local header
    // 0755 for a program, 0644 for the rest, whatever the umask that made the file.
    const mode = statSync(join(dir, name)).mode & 0o111 ? 0o755 : 0o644;
    central.writeUInt32LE(((0o100000 | mode) << 16) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, compressed);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + compressed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(names.length, 8);
  end.writeUInt16LE(names.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  writeFileSync(output, Buffer.concat([...locals, directory, end]));
}

// The names of the entries of a zip, read from its central directory.
function zipEntries(file) {
  const bytes = readFileSync(file);
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const names = [];
  for (let k = 0; k < count; ++k) {
    const nameLength = bytes.readUInt16LE(at + 28);
    const rest = nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
    names.push(bytes.toString('utf8', at + 46, at + 46 + nameLength));
    at += 46 + rest;
  }
  return names;
}

// The bundles: the program of a platform with a manifest that lists its tools, checked and
// packed by the bundle tool, then written again as a zip of the same entries with fixed times.
function bundles(server, { description, keywords }, tools) {
  const folder = join(out, 'mcpb');
  const sources = join(staging, 'mcpb');
  mkdirSync(folder, { recursive: true });
  mkdirSync(sources, { recursive: true });
  // One icon a server, drawn once for the bundles of every platform.
  const icon = join(sources, `${server}-icon.png`);
  execFileSync('rsvg-convert', ['-w', '512', '-h', '512', '-o', icon, join(here, 'icons', `${server}.svg`)]);
  const made = [];
  for (const platform of bundlePlatforms) {
    const name = `${server}-${platform.name}`;
    const dir = join(sources, name);
    const program = stage(dir, 'server', server, platform);
    copyFileSync(icon, join(dir, 'icon.png'));
    writeJson(join(dir, 'manifest.json'), {
      manifest_version: '0.3',
      name: server,
      display_name: `${server} (${platform.title})`,
      version,
      description: `${description}. For ${platform.title}.`,
      author: { ...author, url: homepage },
      repository: { type: 'git', url: `${homepage}.git` },
      homepage,
      support: `${homepage}/issues`,
      icon: 'icon.png',
      server: {
        type: 'binary',
        entry_point: `server/${program}`,
        mcp_config: { command: `\${__dirname}/server/${program}`, args: [], env: {} },
      },
      tools: tools.map(({ name: tool, description: text }) => ({ name: tool, description: text })),
      keywords,
      license: 'MIT',
      compatibility: { platforms: [platform.os] },
    });
    const bundle = join(folder, `${name}.mcpb`);
    const packed = join(tmpdir(), `${name}-${process.pid}.mcpb`);
    execFileSync(mcpb, ['validate', join(dir, 'manifest.json')], { stdio: 'inherit' });
    execFileSync(mcpb, ['pack', dir, packed], { stdio: ['ignore', 'ignore', 'inherit'] });
    writeZip(dir, zipEntries(packed), bundle);
    rmSync(packed);
    if (process.env.MCPB_CERTIFICATE && process.env.MCPB_KEY) {
      execFileSync(mcpb, ['sign', '--cert', process.env.MCPB_CERTIFICATE, '--key', process.env.MCPB_KEY,
                          bundle], { stdio: ['ignore', 'ignore', 'inherit'] });
    }
    execFileSync(mcpb, ['info', bundle], { stdio: ['ignore', 'ignore', 'inherit'] });
    made.push({ platform, bundle });
  }
  return made;
}

function serverJson(server, { description }, madeBundles, madeWheels) {
  const stdio = { type: 'stdio' };
  mkdirSync(join(out, 'server-json'), { recursive: true });
  writeJson(join(out, 'server-json', `${server}.json`), {
    $schema: 'https://static.modelcontextprotocol.io/schemas/2025-12-11/server.schema.json',
    name: registryName(server),
    title: server,
    description: description.slice(0, 100),
    version,
    websiteUrl: homepage,
    repository: { url: homepage, source: 'github' },
    packages: [
      { registryType: 'npm', identifier: npmName(server), version, transport: stdio },
      { registryType: 'oci', identifier: `${imageName(server)}:${version}`, transport: stdio },
      ...(madeWheels.length > 0
        ? [{ registryType: 'pypi', identifier: server, version, runtimeHint: 'uvx', transport: stdio }]
        : []),
      ...madeBundles.map(({ platform, bundle }) => ({
        registryType: 'mcpb',
        identifier: `${releaseUrl}/${server}-${platform.name}.mcpb`,
        version,
        fileSha256: sha256(bundle),
        transport: stdio,
      })),
    ],
  });
}

// The wheels for Python's package index, which `uvx <server>` and `pipx run <server>` install:
// one a server and platform, holding nothing but the program in `<name>.data/scripts/` (which
// pip puts on PATH), the licence and the notices; no Python code runs. Named and tagged as the
// wheel format asks, `py3-none-<platform tags>`, the platform tags from the release table
// (joined with dots where one program serves several: static Linux programs run on glibc and
// musl systems alike, Windows on ARM runs the x64 program).
const wheelName = (server) => server.replace(/[-_.]+/g, '_');
const urlsafeSha256 = (bytes) => createHash('sha256').update(bytes).digest('base64url');
function wheels(server, { description }) {
  const folder = join(out, 'wheels');
  const sources = join(staging, 'wheels');
  mkdirSync(folder, { recursive: true });
  const made = [];
  for (const platform of npmPlatforms.filter((p) => p.wheel)) {
    const tags = `py3-none-${platform.wheel.join('.')}`;
    const file = `${wheelName(server)}-${version}-${tags}.whl`;
    const dir = join(sources, `${server}-${platform.name}`);
    const data = `${wheelName(server)}-${version}.data/scripts`;
    const info = `${wheelName(server)}-${version}.dist-info`;
    const program = stage(dir, data, server, platform);
    mkdirSync(join(dir, info), { recursive: true });
    for (const name of ['LICENSE', 'THIRD-PARTY-NOTICES']) {
      copyFileSync(join(dir, name), join(dir, info, name));
      rmSync(join(dir, name));
    }
    // Metadata 2.1, which every installer in use reads; the licence files beside it, as
    // setuptools puts them.
    writeFileSync(join(dir, info, 'METADATA'), `Metadata-Version: 2.1
Name: ${server}
Version: ${version}
Summary: ${description}
Author-email: ${author.name} <${author.email}>
License: MIT
License-File: LICENSE
License-File: THIRD-PARTY-NOTICES
Project-URL: Homepage, ${homepage}
Project-URL: Issues, ${homepage}/issues
Keywords: ${servers[server].keywords.join(',')}
Classifier: Environment :: Console
Classifier: Operating System :: ${{ linux: 'POSIX :: Linux', darwin: 'MacOS', win32: 'Microsoft :: Windows' }[platform.os]}
Description-Content-Type: text/markdown

# ${server}

${description}. An MCP server over stdio (protocol 2025-11-25), one small native program that
reads nothing but its standard input; every reply is fixed byte for byte. This wheel holds the
program for ${platform.title ?? `${platform.os} ${platform.cpu.join(', ')}`} and no Python code: \`uvx ${server}\` or
\`pipx run ${server}\` starts it, and a host configures it as

\`\`\`json
${JSON.stringify({ mcpServers: { [server]: { command: 'uvx', args: [server] } } }, null, 2)}
\`\`\`

Other ways to install: ${homepage}#readme.

mcp-name: ${registryName(server)}
`);
    writeFileSync(join(dir, info, 'WHEEL'), `Wheel-Version: 1.0
Generator: ${release.package} (packaging/mcp/make-packages.mjs)
Root-Is-Purelib: false
${platform.wheel.map((tag) => `Tag: py3-none-${tag}`).join('\n')}
`);
    const names = [`${data}/${program}`, ...['LICENSE', 'THIRD-PARTY-NOTICES'].map((n) => `${info}/${n}`),
                   `${info}/METADATA`, `${info}/WHEEL`];
    const record = names.map((name) => {
      const bytes = readFileSync(join(dir, name));
      return `${name},sha256=${urlsafeSha256(bytes)},${bytes.length}`;
    });
    writeFileSync(join(dir, info, 'RECORD'), `${[...record, `${info}/RECORD,,`].join('\n')}\n`);
    // The wheel format wants the dist-info last, RECORD last of all.
    writeZip(dir, [...names, `${info}/RECORD`], join(folder, file), { sorted: false });
    made.push({ platform, file });
  }
  return made;
}

for (const [server, about] of Object.entries(servers)) {
  npmPackages(server, about);
  const madeWheels = wheels(server, about);
  serverJson(server, about, bundles(server, about, toolsOf(server)), madeWheels);
}
