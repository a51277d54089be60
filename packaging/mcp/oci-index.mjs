// Puts the images of a server (one for each architecture the release table's platforms give an
// `oci` name) in an OCI layout under one image index: the image a
// multi-architecture client pulls. The index is written as a blob of the layout, named by its
// sha256 like every other, and the layout's index.json then names it alone, by REFERENCE (the
// image's full name) as both the OCI and the containerd name, so that `podman load` of the
// layout's archive gives one image of that name.
//   usage: node oci-index.mjs LAYOUT SERVER VERSION REFERENCE
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [layout, server, version, reference] = process.argv.slice(2);
const indexPath = join(layout, 'index.json');
const index = JSON.parse(readFileSync(indexPath, 'utf8'));
const refName = 'org.opencontainers.image.ref.name';
const release = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'release.json')));
const architectures = release.platforms.filter((p) => p.oci).map((p) => p.oci);
const manifests = architectures.map((architecture) => {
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
index.manifests = [{
  mediaType: 'application/vnd.oci.image.index.v1+json',
  digest: `sha256:${digest}`,
  size: Buffer.byteLength(imageIndex),
  annotations: { [refName]: reference, 'io.containerd.image.name': reference },
}];
writeFileSync(indexPath, JSON.stringify(index));
