// Makes the packages that MCP hosts install servers from, for both servers, from the release
// programs and the one version CMake knows:
//   - npm: a main package `@quillfen/<server>` with the command and `mcpName`, and one package a
//     platform holding the program, which the main package names as optional dependencies;
//   - MCP bundles: one `.mcpb` a server and platform, packed and checked by the bundle tool;
//   - server.json, one a server, in the registry's format, naming the npm, OCI and mcpb packages.
// The tools a bundle's manifest lists are read from the program itself (`tools/list`).
//   usage: node make-packages.mjs VERSION PROGRAMS-FOLDER OUTPUT-FOLDER
// PROGRAMS-FOLDER holds linux-x64/<server>, linux-arm64/<server> and win32-x64/<server>.exe, and
// where the macOS programs were built darwin-x64/, darwin-arm64/ and darwin-universal/<server>;
// the OCI layouts of scripts/build-oci.sh are expected in OUTPUT-FOLDER/oci already.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const source = resolve(here, '..', '..');
const [version, programsArgument, outArgument] = process.argv.slice(2);
const programs = resolve(programsArgument);
const out = resolve(outArgument);
const mcpb = join(here, 'node_modules', '.bin', 'mcpb');

const servers = {
  'prose-auditor': 'Inspects Markdown text: lines, headings, tasks, open tasks, skipped and duplicate headings',
  'learning-pacer': 'Builds a deterministic study-sprint skeleton from a topic, days, minutes and confidence',
};
// The platforms by Node's names (process.platform and process.arch): each npm package's `os` and
// `cpu`, and each bundle's platform. Windows 11 on ARM runs x64 programs, so the win32-x64
// package serves arm64 as well. A bundle's manifest cannot name a processor, so the one darwin
// bundle holds the universal program.
const macos = existsSync(join(programs, 'darwin-universal'));
const npmPlatforms = [
  { name: 'linux-x64', os: 'linux', cpu: ['x64'], suffix: '' },
  { name: 'linux-arm64', os: 'linux', cpu: ['arm64'], suffix: '' },
  ...(macos ? [{ name: 'darwin-x64', os: 'darwin', cpu: ['x64'], suffix: '' },
               { name: 'darwin-arm64', os: 'darwin', cpu: ['arm64'], suffix: '' }] : []),
  { name: 'win32-x64', os: 'win32', cpu: ['x64', 'arm64'], suffix: '.exe' },
];
const bundlePlatforms = [
  { name: 'linux-x64', os: 'linux', suffix: '' },
  { name: 'linux-arm64', os: 'linux', suffix: '' },
  ...(macos ? [{ name: 'darwin', os: 'darwin', programs: 'darwin-universal', suffix: '' }] : []),
  { name: 'win32-x64', os: 'win32', suffix: '.exe' },
];
if (!macos) console.log('no macOS programs: the packages for macOS are left out');
const registryName = (server) => `invalid.quillfen/${server}`;
const imageName = (server) => `ghcr.io/quillfen/${server}`;
const releaseUrl = `https://github.com/quillfen/mcp-plugins/releases/download/v${version}`;
const author = { name: 'Quillfen plugin maintainers', email: 'plugins@quillfen.invalid' };
const license = readFileSync(join(source, 'LICENSE'));

function writeJson(path, value) {
  writeFileSync(path, `${JSON.stringify(value, null, 2)}\n`);
}

function sha256(path) {
  return createHash('sha256').update(readFileSync(path)).digest('hex');
}

// The tools a server lists, asked of its linux-x64 program.
function toolsOf(server) {
  const request = '{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n';
  const reply = execFileSync(join(programs, 'linux-x64', server), { input: request });
  return JSON.parse(reply.toString()).result.tools;
}

// Makes `dir` afresh with the licence and, at `at` inside it, the program of `platform`; returns
// the program's name.
function stage(dir, at, server, platform) {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(join(dir, at), { recursive: true });
  const program = `${server}${platform.suffix}`;
  copyFileSync(join(programs, platform.programs ?? platform.name, program), join(dir, at, program));
  chmodSync(join(dir, at, program), 0o755);
  writeFileSync(join(dir, 'LICENSE'), license);
  return program;
}

// The npm packages: the program of a platform in a package of its own, chosen by npm through its
// os and cpu fields, and the main package whose command starts it.
function npmPackages(server, description) {
  const folder = join(out, 'npm');
  const made = [];
  for (const platform of npmPlatforms) {
    const name = `${server}-${platform.name}`;
    const dir = join(folder, 'sources', name);
    const program = stage(dir, '.', server, platform);
    writeJson(join(dir, 'package.json'), {
      name: `@quillfen/${name}`, version,
      description: `${server} for ${platform.os} ${platform.cpu.join(' and ')}`,
      license: 'MIT', author: `${author.name} <${author.email}>`,
      os: [platform.os], cpu: platform.cpu, files: [program, 'LICENSE'],
    });
    made.push(dir);
  }
  const dir = join(folder, 'sources', server);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(join(dir, 'bin'), { recursive: true });
  const launcher = readFileSync(join(here, 'npm-launcher.js'), 'utf8').replaceAll('@SERVER@', server);
  writeFileSync(join(dir, 'bin', server), launcher);
  chmodSync(join(dir, 'bin', server), 0o755);
  writeFileSync(join(dir, 'LICENSE'), license);
  writeJson(join(dir, 'package.json'), {
    name: `@quillfen/${server}`, version, description, license: 'MIT',
    author: `${author.name} <${author.email}>`, mcpName: registryName(server),
    bin: { [server]: `bin/${server}` }, files: ['bin', 'LICENSE'],
    optionalDependencies: Object.fromEntries(
      npmPlatforms.map((platform) => [`@quillfen/${server}-${platform.name}`, version])),
  });
  made.push(dir);
  for (const packageDir of made) {
    execFileSync('npm', ['pack', '--silent', '--pack-destination', folder], { cwd: packageDir });
  }
}

// The bundles: the program of a platform with a manifest that lists its tools, packed by the
// bundle tool, which also checks the manifest.
function bundles(server, description, tools) {
  const folder = join(out, 'mcpb');
  const made = [];
  for (const platform of bundlePlatforms) {
    const name = `${server}-${platform.name}`;
    const dir = join(folder, 'sources', name);
    const program = stage(dir, 'server', server, platform);
    writeJson(join(dir, 'manifest.json'), {
      manifest_version: '0.3',
      name: server,
      display_name: server,
      version,
      description,
      author,
      license: 'MIT',
      server: {
        type: 'binary',
        entry_point: `server/${program}`,
        mcp_config: { command: `\${__dirname}/server/${program}`, args: [], env: {} },
      },
      tools: tools.map(({ name: tool, description: text }) => ({ name: tool, description: text })),
      compatibility: { platforms: [platform.os] },
    });
    const bundle = join(folder, `${name}.mcpb`);
    execFileSync(mcpb, ['validate', join(dir, 'manifest.json')], { stdio: 'inherit' });
    execFileSync(mcpb, ['pack', dir, bundle], { stdio: ['ignore', 'ignore', 'inherit'] });
    made.push({ platform, bundle });
  }
  return made;
}

function serverJson(server, description, madeBundles) {
  const stdio = { type: 'stdio' };
  writeJson(join(out, 'server-json', `${server}.json`), {
    $schema: 'https://static.modelcontextprotocol.io/schemas/2025-12-11/server.schema.json',
    name: registryName(server),
    title: server,
    description: description.slice(0, 100),
    version,
    packages: [
      { registryType: 'npm', identifier: `@quillfen/${server}`, version, transport: stdio },
      { registryType: 'oci', identifier: `${imageName(server)}:${version}`, transport: stdio },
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

mkdirSync(join(out, 'server-json'), { recursive: true });
for (const [server, description] of Object.entries(servers)) {
  npmPackages(server, description);
  serverJson(server, description, bundles(server, description, toolsOf(server)));
}
