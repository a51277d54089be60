// Checks an SPDX 2.3 JSON document against the release it describes: the fields SPDX 2.3 requires
// of the document, its creation information, every package, file and relationship; identifiers
// unique and every relationship naming elements that exist; and every file it lists present in
// the release folder with the SHA-1 and SHA-256 it gives, every release file listed (but the
// document itself and SHA256SUMS); a package whose files are not analysed has none, and one whose
// files are has the verification code of exactly those. Prints each fault; exits 1 when there is
// one.
//   usage: node check-spdx.mjs DOCUMENT RELEASE-FOLDER
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { basename, join, relative } from 'node:path';

const [documentPath, release] = process.argv.slice(2);
const faults = [];
const fault = (what) => faults.push(what);
const doc = JSON.parse(readFileSync(documentPath, 'utf8'));
const present = (object, fields, what) => {
  for (const field of fields) {
    if (object[field] === undefined || object[field] === '') fault(`${what}: no ${field}`);
  }
};

present(doc, ['spdxVersion', 'dataLicense', 'SPDXID', 'name', 'documentNamespace', 'creationInfo'],
        'document');
if (doc.spdxVersion !== 'SPDX-2.3') fault(`document: spdxVersion ${doc.spdxVersion}`);
if (doc.dataLicense !== 'CC0-1.0') fault(`document: dataLicense ${doc.dataLicense}`);
if (doc.SPDXID !== 'SPDXRef-DOCUMENT') fault(`document: SPDXID ${doc.SPDXID}`);
if (!/^[a-z][a-z0-9+.-]*:\/\/[^#\s]+$/.test(doc.documentNamespace ?? '')) {
  fault(`document: documentNamespace is no URI without a fragment: ${doc.documentNamespace}`);
}
if (!/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(doc.creationInfo?.created ?? '')) {
  fault(`creationInfo: created ${doc.creationInfo?.created}`);
}
if (!(doc.creationInfo?.creators?.length > 0) ||
    !doc.creationInfo.creators.every((c) => /^(Person|Organization|Tool): \S/.test(c))) {
  fault('creationInfo: creators');
}

const ids = new Set(['SPDXRef-DOCUMENT']);
const identify = (element, what) => {
  if (!/^SPDXRef-[A-Za-z0-9.-]+$/.test(element.SPDXID ?? '')) fault(`${what}: SPDXID ${element.SPDXID}`);
  if (ids.has(element.SPDXID)) fault(`${what}: SPDXID ${element.SPDXID} twice`);
  ids.add(element.SPDXID);
};
for (const pkg of doc.packages ?? []) {
  const what = `package ${pkg.name}`;
  present(pkg, ['name', 'SPDXID', 'downloadLocation'], what);
  identify(pkg, what);
  if (pkg.filesAnalyzed !== false && !pkg.packageVerificationCode) {
    fault(`${what}: files analyzed without a packageVerificationCode`);
  }
}

const digest = (algorithm, path) => createHash(algorithm).update(readFileSync(path)).digest('hex');
const listed = new Set();
for (const file of doc.files ?? []) {
  const what = `file ${file.fileName}`;
  present(file, ['fileName', 'SPDXID', 'checksums', 'licenseConcluded', 'copyrightText'], what);
  identify(file, what);
  const path = join(release, file.fileName ?? '');
  listed.add(relative(release, path));
  if (!existsSync(path)) {
    fault(`${what}: not in ${release}`);
    continue;
  }
  const sums = Object.fromEntries((file.checksums ?? []).map((c) => [c.algorithm, c.checksumValue]));
  if (!sums.SHA1) fault(`${what}: no SHA1 checksum`);
  for (const [algorithm, name] of [['SHA1', 'sha1'], ['SHA256', 'sha256']]) {
    if (sums[algorithm] && sums[algorithm] !== digest(name, path)) fault(`${what}: its ${algorithm} differs`);
  }
  if (!sums.SHA256) fault(`${what}: no SHA256 checksum`);
}
const walk = (folder) => readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
  (entry.isDirectory() ? walk(join(folder, entry.name)) : [relative(release, join(folder, entry.name))]));
for (const file of walk(release)) {
  if (file === 'SHA256SUMS' || file === basename(documentPath)) continue;
  if (!listed.has(file)) fault(`${file}: a release file the document does not list`);
}

// Which files each package holds: by hasFiles, or by a CONTAINS relationship to a file.
const fileIds = new Set((doc.files ?? []).map((file) => file.SPDXID));
const sha1Of = new Map((doc.files ?? []).map((file) =>
  [file.SPDXID, file.checksums?.find((c) => c.algorithm === 'SHA1')?.checksumValue]));
for (const pkg of doc.packages ?? []) {
  const what = `package ${pkg.name}`;
  const held = new Set([...(pkg.hasFiles ?? []), ...(doc.relationships ?? [])
    .filter((r) => r.spdxElementId === pkg.SPDXID && r.relationshipType === 'CONTAINS' && fileIds.has(r.relatedSpdxElement))
    .map((r) => r.relatedSpdxElement)]);
  if (pkg.filesAnalyzed === false) {
    if (held.size > 0) fault(`${what}: its files are not analysed, yet it has ${held.size} files`);
    continue;
  }
  for (const id of pkg.hasFiles ?? []) if (!fileIds.has(id)) fault(`${what}: hasFiles names ${id}, no file`);
  const code = createHash('sha1').update([...held].map((id) => sha1Of.get(id) ?? '').sort().join('')).digest('hex');
  if (pkg.packageVerificationCode?.packageVerificationCodeValue !== code) {
    fault(`${what}: its packageVerificationCode is not that of its ${held.size} files`);
  }
}

for (const relationship of doc.relationships ?? []) {
  for (const end of ['spdxElementId', 'relatedSpdxElement']) {
    if (!ids.has(relationship[end])) fault(`relationship: ${relationship[end]} names no element`);
  }
}
if (!(doc.relationships ?? []).some((r) => r.spdxElementId === 'SPDXRef-DOCUMENT' && r.relationshipType === 'DESCRIBES')) {
  fault('document: describes nothing');
}

for (const what of faults) console.log(`FAILED: ${what}`);
console.log(`${basename(documentPath)}: ${doc.packages?.length ?? 0} packages, ${doc.files?.length ?? 0} files, ${faults.length} faults`);
process.exit(faults.length === 0 ? 0 : 1);
