// Checks what scripts/package.sh made for MCP hosts against each other and against the programs:
//   - each server.json has the registry's required fields, its packages name transport stdio,
//     and every package it names was built, with the version CMake knows;
//   - each fileSha256 is the sha256 of the bundle that was built;
//   - each bundle's manifest lists the tools that its own program lists (tools/list), run on this
//     machine, under qemu or under wine; for the darwin bundle, whose universal program cannot run
//     here, the Linux twin of the same sources lists them, and the program must hold both slices;
//   - each npm platform package names its system and processors (win32-x64 serves arm64 too);
//   - each image archive's index names one image, the image index, by the full reference as both
//     its OCI and its containerd name; each image's config has the version label, the registry's
//     name label, user 65534, and the program as its entry point, for its architecture.
//   - every name a registry verifies: server.json's name and the images' label in the registry's
//     GitHub form for the repository the homepage names, every homepage the same, and `engines`
//     in every npm package;
// The servers, the platforms and the version come from the release table.
//   usage: node check-packages.mjs PACKAGES-FOLDER WINE TWIN-FOLDER
// TWIN-FOLDER is the build folder of the Linux twin (the macos-twin preset).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { homepage, release, servers, version } from '../release.mjs';
import { readLayout } from './oci-layout.mjs';

const [packages, wine, twin] = process.argv.slice(2);
const scope = release.npmScope.replace(/^@/, '');
// The namespace the MCP registry verifies for a GitHub repository: io.github.<owner>.
const owner = homepage.match(/^https:\/\/github\.com\/([^/]+)\/[^/]+$/)?.[1];
let failed = 0;
let passed = 0;
function check(name, condition, detail = '') {
  if (condition) {
    passed += 1;
  } else {
    failed += 1;
    console.log(`FAILED: ${name}${detail ? `\n  ${detail}` : ''}`);
  }
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
// How each platform's programs run here (`wine` through the wine script; the macOS ones through
// their Linux twin, below), and the system and processors each npm platform package must name.
const runners = Object.fromEntries(release.platforms.map((platform) =>
  [platform.name, platform.run.map((runner) => (runner === 'wine' ? wine : runner))]));
const npmProcessors = Object.fromEntries(release.platforms.map((platform) =>
  [platform.name, [platform.os, ...platform.cpu]]));
const bundlePlatforms = [...release.platforms.filter((p) => !p.universal), ...release.universal];

function toolsListedBy(platform, program, server) {
  // A universal program runs as its slices do: through the twin.
  let run = runners[platform] ?? ['twin'];
  if (run[0] === 'twin') {
    program = join(twin, 'bin', server);
    run = [];
  }
  const [command, ...args] = [...run, program];
  const reply = execFileSync(command, args, {
    input: '{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n',
    env: { ...process.env, WINEDEBUG: '-all' },
  });
  return JSON.parse(reply.toString()).result.tools.map(({ name, description }) => ({ name, description }));
}

function unzip(file) {
  const dir = mkdtempSync(join(tmpdir(), 'mcpb-'));
  execFileSync('cmake', ['-E', 'tar', 'xf', file], { cwd: dir });
  return dir;
}

check('the homepage names a GitHub repository', owner !== undefined, homepage);
for (const server of servers) {
  const path = join(packages, 'server-json', `${server}.json`);
  const json = JSON.parse(readFileSync(path, 'utf8'));
  check(`${server}: schema 2025-12-11`,
        json.$schema === 'https://static.modelcontextprotocol.io/schemas/2025-12-11/server.schema.json');
  check(`${server}: a name of one slash`, /^[a-z0-9.-]+\/[a-z0-9][a-z0-9._-]*[a-z0-9]$/.test(json.name));
  check(`${server}: a description of at most 100 characters`,
        typeof json.description === 'string' && json.description.length > 0 && json.description.length <= 100);
  check(`${server}: the version of the release table`, json.version === version, json.version);
  check(`${server}: named in the registry's namespace for ${homepage}`,
        json.name === `io.github.${owner}/${server}`, json.name);
  check(`${server}: the homepage as website and repository`,
        json.websiteUrl === homepage && json.repository?.url === homepage);
  for (const entry of json.packages) {
    const label = `${server}: ${entry.registryType} ${entry.identifier}`;
    check(`${label}: transport stdio`, entry.transport?.type === 'stdio');
    if (entry.registryType === 'npm') {
      check(`${label}: version`, entry.version === version);
      const tarball = join(packages, 'npm', `${scope}-${server}-${version}.tgz`);
      check(`${label}: built`, existsSync(tarball), tarball);
      const manifest = JSON.parse(execFileSync('tar', ['-xzOf', tarball, 'package/package.json']));
      check(`${label}: mcpName is the registry's name`, manifest.mcpName === json.name, manifest.mcpName);
      check(`${label}: the package's version`, manifest.version === version);
      check(`${label}: engines`, manifest.engines?.node === release.nodeEngines, JSON.stringify(manifest.engines));
      check(`${label}: the homepage`, manifest.homepage?.startsWith(homepage));
      for (const dependency of Object.keys(manifest.optionalDependencies)) {
        const platform = dependency.replace(`${release.npmScope}/${server}-`, '');
        const built = join(packages, 'npm', `${scope}-${server}-${platform}-${version}.tgz`);
        check(`${label}: ${dependency} built`, existsSync(built), built);
        if (!existsSync(built)) continue;
        const own = JSON.parse(execFileSync('tar', ['-xzOf', built, 'package/package.json']));
        check(`${label}: ${dependency} has engines`, own.engines?.node === release.nodeEngines);
        const [os, ...cpu] = npmProcessors[platform] ?? [];
        check(`${label}: ${dependency} for ${os} ${cpu.join(' and ')}`,
              JSON.stringify(own.os) === JSON.stringify([os]) &&
              JSON.stringify(own.cpu) === JSON.stringify(cpu), `${own.os} ${own.cpu}`);
      }
    } else if (entry.registryType === 'oci') {
      check(`${label}: tagged with the version`, entry.identifier.endsWith(`:${version}`));
      const layout = mkdtempSync(join(tmpdir(), 'oci-'));
      execFileSync('tar', ['-xf', join(packages, 'oci', `${server}.oci.tar`), '-C', layout]);
      const { index, images } = readLayout(layout);
      const tagged = index.manifests[0];
      check(`${label}: the archive names one image, an image index`,
            index.manifests.length === 1 && tagged.mediaType === 'application/vnd.oci.image.index.v1+json',
            JSON.stringify(index.manifests.map((m) => m.annotations)));
      check(`${label}: named by its full reference`,
            tagged.annotations?.['org.opencontainers.image.ref.name'] === entry.identifier &&
            tagged.annotations?.['io.containerd.image.name'] === entry.identifier,
            JSON.stringify(tagged.annotations));
      const architectures = [];
      for (const { entry: manifest, config } of images) {
        architectures.push(manifest.platform.architecture);
        const what = `${label} ${config.architecture}`;
        check(`${what}: the platform of its config`, config.architecture === manifest.platform.architecture);
        check(`${what}: user 65534`, config.config.User === '65534:65534', config.config.User);
        check(`${what}: the program as entry point`,
              JSON.stringify(config.config.Entrypoint) === JSON.stringify([`/${server}`]));
        check(`${what}: version label`,
              config.config.Labels['org.opencontainers.image.version'] === version);
        check(`${what}: the registry's name label`,
              config.config.Labels['io.modelcontextprotocol.server.name'] === json.name);
        check(`${what}: the homepage as its source`,
              config.config.Labels['org.opencontainers.image.source'] === homepage);
      }
      const wanted = release.platforms.filter((p) => p.oci).map((p) => p.oci).sort();
      check(`${label}: ${wanted.join(' and ')}`, architectures.sort().join() === wanted.join(), architectures.join());
      rmSync(layout, { recursive: true, force: true });
    } else if (entry.registryType === 'mcpb') {
      check(`${label}: version`, entry.version === version);
      const file = join(packages, 'mcpb', entry.identifier.split('/').pop());
      check(`${label}: built`, existsSync(file), file);
      if (!existsSync(file)) continue;
      check(`${label}: fileSha256 is the bundle's`, entry.fileSha256 === sha256(readFileSync(file)));
      const dir = unzip(file);
      const manifest = JSON.parse(readFileSync(join(dir, 'manifest.json')));
      const bundled = bundlePlatforms.find((p) => file.endsWith(`-${p.name}.mcpb`));
      const platform = bundled.name;
      check(`${label}: the manifest's version`, manifest.version === version);
      check(`${label}: a binary server`, manifest.server.type === 'binary');
      check(`${label}: the homepage`, manifest.homepage === homepage);
      const program = join(dir, manifest.server.entry_point);
      check(`${label}: for ${bundled.os}`,
            JSON.stringify(manifest.compatibility?.platforms) === JSON.stringify([bundled.os]));
      if (release.universal.includes(bundled)) {
        const slices = execFileSync('llvm-lipo-14', ['-archs', program]).toString().trim().split(/\s+/);
        check(`${label}: a universal program`, slices.sort().join() === 'arm64,x86_64', slices.join());
      }
      check(`${label}: the tools its program lists`,
            JSON.stringify(manifest.tools) === JSON.stringify(toolsListedBy(platform, program, server)));
      rmSync(dir, { recursive: true, force: true });
    } else if (entry.registryType === 'pypi') {
      check(`${label}: version`, entry.version === version);
      check(`${label}: started by uvx`, entry.runtimeHint === 'uvx');
      // A wheel for each platform whose programs were built, each saying what the registry
      // reads to verify the package: its name, in the description's `mcp-name:` line.
      for (const platform of release.platforms.filter((p) => p.wheel)) {
        const file = join(packages, 'wheels',
          `${server.replaceAll('-', '_')}-${version}-py3-none-${platform.wheel.join('.')}.whl`);
        if (!existsSync(join(packages, 'npm', `${scope}-${server}-${platform.name}-${version}.tgz`))) continue;
        check(`${label}: the ${platform.name} wheel built`, existsSync(file), file);
        if (!existsSync(file)) continue;
        const dir = unzip(file);
        const info = join(dir, `${server.replaceAll('-', '_')}-${version}.dist-info`);
        const metadata = readFileSync(join(info, 'METADATA'), 'utf8');
        check(`${label} ${platform.name}: its Name`, metadata.includes(`\nName: ${entry.identifier}\n`));
        check(`${label} ${platform.name}: its Version`, metadata.includes(`\nVersion: ${version}\n`));
        check(`${label} ${platform.name}: mcp-name names the server`,
              metadata.split('\n').includes(`mcp-name: ${json.name}`));
        const wheelTags = readFileSync(join(info, 'WHEEL'), 'utf8').split('\n')
          .filter((line) => line.startsWith('Tag: ')).map((line) => line.slice(5));
        check(`${label} ${platform.name}: its tags`,
              JSON.stringify(wheelTags) === JSON.stringify(platform.wheel.map((tag) => `py3-none-${tag}`)),
              wheelTags.join(' '));
        rmSync(dir, { recursive: true, force: true });
      }
    } else {
      check(`${label}: a known registry type`, false);
    }
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
