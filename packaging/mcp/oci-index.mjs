// Puts the amd64 and arm64 images of a server in an OCI layout under one image index, tagged with
// the version: the image a multi-architecture client pulls. The index is written as a blob of the
// layout, named by its sha256 like every other.
//   usage: node oci-index.mjs LAYOUT SERVER VERSION
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [layout, server, version] = process.argv.slice(2);
const indexPath = join(layout, 'index.json');
const index = JSON.parse(readFileSync(indexPath, 'utf8'));
const refName = 'org.opencontainers.image.ref.name';
const manifests = ['amd64', 'arm64'].map((architecture) => {
  const found = index.manifests.find((m) => m.annotations?.[refName] === `${server}-${architecture}`);
  if (!found) throw new Error(`no ${server}-${architecture} image in ${layout}`);
  return { mediaType: found.mediaType, digest: found.digest, size: found.size,
           platform: { architecture, os: 'linux' } };
});
const imageIndex = JSON.stringify({
  schemaVersion: 2,
  mediaType: 'application/vnd.oci.image.index.v1+json',
  manifests,
  annotations: { 'org.opencontainers.image.version': version },
});
const digest = createHash('sha256').update(imageIndex).digest('hex');
writeFileSync(join(layout, 'blobs', 'sha256', digest), imageIndex);
index.manifests = index.manifests.filter((m) => m.annotations?.[refName] !== version);
index.manifests.push({
  mediaType: 'application/vnd.oci.image.index.v1+json',
  digest: `sha256:${digest}`,
  size: Buffer.byteLength(imageIndex),
  annotations: { [refName]: version },
});
writeFileSync(indexPath, JSON.stringify(index));
