// Writes the release's bill of materials, one SPDX 2.3 JSON document
// (quillfen-mcp-plugins_<version>.spdx.json): every release file with its SHA-1 and SHA-256, every
// shipped program of every platform with its own, and the components statically linked into each
// program, with their versions and licences as packaging/components.sh lists them.
// The release package is analysed: it has every release file, with their verification code.
//   usage: node make-release-manifest.mjs STAGING-FOLDER RELEASE-FOLDER
// STAGING-FOLDER holds programs/<platform>/ as scripts/package.sh put them together; every file of
// RELEASE-FOLDER is listed but the document itself and SHA256SUMS, which are written after it.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

import { homepage, release as table, version } from './release.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [staging, release] = process.argv.slice(2);
const epoch = Number(process.env.SOURCE_DATE_EPOCH ?? 0);
const documentName = `${table.package}_${version}.spdx.json`;
const excluded = ['SHA256SUMS', documentName];

const digest = (algorithm, path) => createHash(algorithm).update(readFileSync(path)).digest('hex');
const checksums = (path) => [
  { algorithm: 'SHA1', checksumValue: digest('sha1', path) },
  { algorithm: 'SHA256', checksumValue: digest('sha256', path) },
];
// SPDX identifiers allow letters, digits, dots and hyphens.
const spdxId = (...parts) => `SPDXRef-${parts.join('-').replace(/[^A-Za-z0-9.-]+/g, '.')}`;

function filesUnder(folder) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) found.push(...filesUnder(path));
    else found.push(path);
  }
  return found.sort();
}

// The components.sh list of each staged program folder: each platform's, and each universal
// program's.
const componentKinds = Object.fromEntries([
  ...table.platforms.map((platform) => [platform.name, platform.notices]),
  ...table.universal.map((universal) => [`${universal.name}-universal`, universal.notices]),
]);
function componentsOf(kind) {
  return execFileSync('bash', [join(here, 'components.sh'), kind]).toString().trim().split('\n')
    .map((line) => {
      const [name, componentVersion, licence, programs] = line.split('\t');
      return { name, version: componentVersion, licence, programs };
    });
}

const releaseId = spdxId('Release');
const releasePackage = {
  name: table.package,
  SPDXID: releaseId,
  versionInfo: version,
  downloadLocation: `${homepage}/releases/tag/v${version}`,
  homepage,
  filesAnalyzed: true,
  licenseConcluded: 'MIT',
  licenseDeclared: 'MIT',
  copyrightText: table.copyright,
  supplier: `Organization: ${table.maintainer.name} (${table.maintainer.email})`,
};
const packages = [releasePackage];
const relationships = [
  { spdxElementId: 'SPDXRef-DOCUMENT', relationshipType: 'DESCRIBES', relatedSpdxElement: releaseId },
];

for (const platform of Object.keys(componentKinds)) {
  const folder = join(staging, 'programs', platform);
  if (!existsSync(folder)) continue;
  const components = componentsOf(componentKinds[platform]).map((component) => {
    const id = spdxId('Component', platform, component.name);
    packages.push({
      name: component.name,
      SPDXID: id,
      versionInfo: component.version,
      downloadLocation: 'NOASSERTION',
      filesAnalyzed: false,
      licenseConcluded: component.licence,
      licenseDeclared: component.licence,
      copyrightText: 'NOASSERTION',
      comment: `Statically linked into the ${platform} programs ${component.programs === 'all' ? '' : `(${component.programs} only) `}when they are built.`,
    });
    return { ...component, id };
  });
  for (const file of readdirSync(folder).sort()) {
    const program = file.replace(/\.exe$/, '');
    const id = spdxId('Program', platform, program);
    const linked = components.filter((c) => c.programs === 'all' || c.programs === program);
    packages.push({
      name: `${program} (${platform})`,
      SPDXID: id,
      versionInfo: version,
      downloadLocation: `${homepage}/releases/tag/v${version}`,
      filesAnalyzed: false,
      checksums: checksums(join(folder, file)),
      licenseConcluded: ['MIT', ...linked.map((c) => (c.licence.includes(' ') ? `(${c.licence})` : c.licence))]
        .join(' AND '),
      licenseDeclared: 'MIT',
      copyrightText: table.copyright,
      primaryPackagePurpose: 'APPLICATION',
    });
    relationships.push({ spdxElementId: releaseId, relationshipType: 'CONTAINS', relatedSpdxElement: id });
    for (const component of linked) {
      relationships.push({ spdxElementId: id, relationshipType: 'STATIC_LINK', relatedSpdxElement: component.id });
    }
  }
}

const files = filesUnder(release)
  .filter((path) => !excluded.includes(relative(release, path)))
  .map((path, k) => {
    const id = spdxId('File', String(k));
    relationships.push({ spdxElementId: releaseId, relationshipType: 'CONTAINS', relatedSpdxElement: id });
    return {
      fileName: `./${relative(release, path)}`,
      SPDXID: id,
      checksums: checksums(path),
      licenseConcluded: 'NOASSERTION',
      copyrightText: 'NOASSERTION',
      comment: `${statSync(path).size} bytes`,
    };
  });

// The release package's verification code: the SHA-1 of its files' SHA-1s, sorted and joined.
releasePackage.packageVerificationCode = {
  packageVerificationCodeValue: createHash('sha1').update(files.map((file) =>
    file.checksums.find((c) => c.algorithm === 'SHA1').checksumValue).sort().join('')).digest('hex'),
  packageVerificationCodeExcludedFiles: excluded.map((name) => `./${name}`),
};
releasePackage.licenseInfoFromFiles = ['NOASSERTION'];
releasePackage.hasFiles = files.map((file) => file.SPDXID);

let commit = 'unknown';
try {
  commit = execFileSync('git', ['rev-parse', 'HEAD'], { cwd: here, stdio: ['ignore', 'pipe', 'ignore'] })
    .toString().trim();
} catch { /* not a git checkout */ }
const document = {
  spdxVersion: 'SPDX-2.3',
  dataLicense: 'CC0-1.0',
  SPDXID: 'SPDXRef-DOCUMENT',
  name: `${table.package}-${version}`,
  documentNamespace: `${homepage}/spdx/${table.package}-${version}-${commit}`,
  creationInfo: {
    created: new Date(epoch * 1000).toISOString().replace(/\.\d{3}Z$/, 'Z'),
    creators: [`Organization: ${table.maintainer.name}`, 'Tool: packaging/make-release-manifest.mjs'],
  },
  packages,
  files,
  relationships,
};
writeFileSync(join(release, documentName), `${JSON.stringify(document, null, 2)}\n`);
