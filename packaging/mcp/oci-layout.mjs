// Reading an OCI layout as scripts/build-oci.sh writes it: index.json names one image index,
// which names one image a platform. The one reader of the layouts for the checks; run as a
// program, it prints the path of the program layer of ARCHITECTURE's image.
//   usage: node oci-layout.mjs LAYOUT ARCHITECTURE
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

// The path of a blob of `layout` by its digest (sha256:...).
export const blobPath = (layout, digest) => join(layout, 'blobs', 'sha256', digest.replace(/^sha256:/, ''));
export const blob = (layout, digest) => JSON.parse(readFileSync(blobPath(layout, digest), 'utf8'));

// The layout's index.json, the image index it names first, and each image of that index with
// its platform, manifest and config.
export function readLayout(layout) {
  const index = JSON.parse(readFileSync(join(layout, 'index.json'), 'utf8'));
  const imageIndex = blob(layout, index.manifests[0].digest);
  const images = imageIndex.manifests.map((entry) => {
    const manifest = blob(layout, entry.digest);
    return { entry, manifest, config: blob(layout, manifest.config.digest) };
  });
  return { index, imageIndex, images };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [layout, architecture] = process.argv.slice(2);
  const image = readLayout(layout).images.find((i) => i.entry.platform.architecture === architecture);
  if (!image) {
    console.error(`${layout}: no image for ${architecture}`);
    process.exit(1);
  }
  console.log(blobPath(layout, image.manifest.layers[0].digest));
}
