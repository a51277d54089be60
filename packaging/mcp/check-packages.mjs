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
//   usage: node check-packages.mjs VERSION PACKAGES-FOLDER WINE TWIN-FOLDER
// TWIN-FOLDER is the build folder of the Linux twin (the macos-twin preset).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [version, packages, wine, twin] = process.argv.slice(2);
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
const runners = { 'linux-x64': [], 'linux-arm64': ['qemu-aarch64-static'], 'win32-x64': [wine] };
// The processors each npm platform package must name.
const npmProcessors = {
  'linux-x64': ['linux', 'x64'], 'linux-arm64': ['linux', 'arm64'], 'darwin-x64': ['darwin', 'x64'],
  'darwin-arm64': ['darwin', 'arm64'], 'win32-x64': ['win32', 'x64', 'arm64'],
};

function toolsListedBy(platform, program, server) {
  if (platform === 'darwin') program = join(twin, 'backend/extensions/community/plugins', server, server);
  const [runner, ...rest] = runners[platform] ?? [];
  const command = runner ?? program;
  const args = runner ? [...rest, program] : [];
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

function blob(layout, digest) {
  return JSON.parse(readFileSync(join(layout, 'blobs', 'sha256', digest.replace('sha256:', ''))));
}

for (const server of ['prose-auditor', 'learning-pacer']) {
  const path = join(packages, 'server-json', `${server}.json`);
  const json = JSON.parse(readFileSync(path, 'utf8'));
  check(`${server}: schema 2025-12-11`,
        json.$schema === 'https://static.modelcontextprotocol.io/schemas/2025-12-11/server.schema.json');
  check(`${server}: a name of one slash`, /^[a-z0-9.-]+\/[a-z0-9][a-z0-9._-]*[a-z0-9]$/.test(json.name));
  check(`${server}: a description of at most 100 characters`,
        typeof json.description === 'string' && json.description.length > 0 && json.description.length <= 100);
  check(`${server}: the version CMake knows`, json.version === version, json.version);
  for (const entry of json.packages) {
    const label = `${server}: ${entry.registryType} ${entry.identifier}`;
    check(`${label}: transport stdio`, entry.transport?.type === 'stdio');
    if (entry.registryType === 'npm') {
      check(`${label}: version`, entry.version === version);
      const tarball = join(packages, 'npm', `quillfen-${server}-${version}.tgz`);
      check(`${label}: built`, existsSync(tarball), tarball);
      const manifest = JSON.parse(execFileSync('tar', ['-xzOf', tarball, 'package/package.json']));
      check(`${label}: mcpName is the registry's name`, manifest.mcpName === json.name, manifest.mcpName);
      check(`${label}: the package's version`, manifest.version === version);
      for (const dependency of Object.keys(manifest.optionalDependencies)) {
        const platform = dependency.replace(`@quillfen/${server}-`, '');
        const built = join(packages, 'npm', `quillfen-${server}-${platform}-${version}.tgz`);
        check(`${label}: ${dependency} built`, existsSync(built), built);
        if (!existsSync(built)) continue;
        const own = JSON.parse(execFileSync('tar', ['-xzOf', built, 'package/package.json']));
        const [os, ...cpu] = npmProcessors[platform] ?? [];
        check(`${label}: ${dependency} for ${os} ${cpu.join(' and ')}`,
              JSON.stringify(own.os) === JSON.stringify([os]) &&
              JSON.stringify(own.cpu) === JSON.stringify(cpu), `${own.os} ${own.cpu}`);
      }
    } else if (entry.registryType === 'oci') {
      check(`${label}: tagged with the version`, entry.identifier.endsWith(`:${version}`));
      const layout = mkdtempSync(join(tmpdir(), 'oci-'));
      execFileSync('tar', ['-xf', join(packages, 'oci', `${server}.oci.tar`), '-C', layout]);
      const index = JSON.parse(readFileSync(join(layout, 'index.json')));
      const tagged = index.manifests[0];
      check(`${label}: the archive names one image, an image index`,
            index.manifests.length === 1 && tagged.mediaType === 'application/vnd.oci.image.index.v1+json',
            JSON.stringify(index.manifests.map((m) => m.annotations)));
      check(`${label}: named by its full reference`,
            tagged.annotations?.['org.opencontainers.image.ref.name'] === entry.identifier &&
            tagged.annotations?.['io.containerd.image.name'] === entry.identifier,
            JSON.stringify(tagged.annotations));
      const architectures = [];
      for (const manifest of blob(layout, tagged.digest).manifests) {
        architectures.push(manifest.platform.architecture);
        const config = blob(layout, blob(layout, manifest.digest).config.digest);
        const what = `${label} ${config.architecture}`;
        check(`${what}: the platform of its config`, config.architecture === manifest.platform.architecture);
        check(`${what}: user 65534`, config.config.User === '65534:65534', config.config.User);
        check(`${what}: the program as entry point`,
              JSON.stringify(config.config.Entrypoint) === JSON.stringify([`/${server}`]));
        check(`${what}: version label`,
              config.config.Labels['org.opencontainers.image.version'] === version);
        check(`${what}: the registry's name label`,
              config.config.Labels['io.modelcontextprotocol.server.name'] === json.name);
      }
      check(`${label}: amd64 and arm64`, architectures.sort().join() === 'amd64,arm64', architectures.join());
      rmSync(layout, { recursive: true, force: true });
    } else if (entry.registryType === 'mcpb') {
      check(`${label}: version`, entry.version === version);
      const file = join(packages, 'mcpb', entry.identifier.split('/').pop());
      check(`${label}: built`, existsSync(file), file);
      if (!existsSync(file)) continue;
      check(`${label}: fileSha256 is the bundle's`, entry.fileSha256 === sha256(readFileSync(file)));
      const dir = unzip(file);
      const manifest = JSON.parse(readFileSync(join(dir, 'manifest.json')));
      const platform = file.match(/-(linux-x64|linux-arm64|win32-x64|darwin)\.mcpb$/)[1];
      check(`${label}: the manifest's version`, manifest.version === version);
      check(`${label}: a binary server`, manifest.server.type === 'binary');
      const program = join(dir, manifest.server.entry_point);
      check(`${label}: for ${platform === 'darwin' ? 'darwin' : platform.split('-')[0]}`,
            JSON.stringify(manifest.compatibility?.platforms) ===
            JSON.stringify([platform === 'darwin' ? 'darwin' : platform.split('-')[0]]));
      if (platform === 'darwin') {
        const slices = execFileSync('llvm-lipo-14', ['-archs', program]).toString().trim().split(/\s+/);
        check(`${label}: a universal program`, slices.sort().join() === 'arm64,x86_64', slices.join());
      }
      check(`${label}: the tools its program lists`,
            JSON.stringify(manifest.tools) === JSON.stringify(toolsListedBy(platform, program, server)));
      rmSync(dir, { recursive: true, force: true });
    } else {
      check(`${label}: a known registry type`, false);
    }
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
