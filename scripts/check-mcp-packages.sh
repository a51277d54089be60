#!/usr/bin/env bash
# Checks the packages for MCP hosts that scripts/package.sh made in build/packages: their
# metadata against each other and against the programs; the SDK client's test through
# `npx --no-install` from the npm tarballs installed in a scratch folder; the arm64 image's
# program under qemu; and, where podman can run containers, the SDK client's test through
# `podman run -i --rm` of each image.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_node
packages=$(realpath build/packages)
version=$(cat build/release/version.txt)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== server.json, bundles, npm packages and images against each other and the programs"
WINEPREFIX=$PWD/build/release-windows/wine-prefix \
  node packaging/mcp/check-packages.mjs "$version" "$packages" "$PWD/cmake/wine.sh"

echo "== npm: the main package's command chooses the program of each system"
for server in prose-auditor learning-pacer; do
  tar -xzf "$packages/npm/quillfen-$server-$version.tgz" -C "$scratch" package/bin/$server
  bash tests/packages/launcher_test.sh "$scratch/package/bin/$server" "$server"
done

echo "== npm: the tarballs installed in a scratch folder, no registry; the SDK client through npx"
(cd "$scratch" && npm init -y >/dev/null &&
  npm install --offline --omit=optional --no-audit --no-fund --loglevel=error \
    "$packages"/npm/quillfen-{prose-auditor,learning-pacer}{,-linux-x64}-"$version".tgz >/dev/null)
(cd tests/clients && SERVER_LAUNCHER=$PWD/../packages/npx.sh SERVER_FOLDER=$scratch \
  PROSE_AUDITOR=prose-auditor LEARNING_PACER=learning-pacer node --test sdk.test.mjs)

echo "== OCI: the arm64 image's program under qemu"
for server in prose-auditor learning-pacer; do
  layout=$packages/oci/$server
  manifest=$(node -e '
    const fs = require("fs"), [layout, tag] = process.argv.slice(1);
    const blob = (d) => JSON.parse(fs.readFileSync(`${layout}/blobs/sha256/${d.slice(7)}`));
    const index = JSON.parse(fs.readFileSync(`${layout}/index.json`));
    const found = index.manifests.find((m) => m.annotations["org.opencontainers.image.ref.name"] === tag);
    console.log(blob(found.digest).layers[0].digest.slice(7));' "$layout" "$server-arm64")
  mkdir -p "$scratch/$server-arm64"
  tar -xzf "$layout/blobs/sha256/$manifest" -C "$scratch/$server-arm64"
  reply=$(printf '{"jsonrpc":"2.0","id":1,"method":"ping"}\n' | qemu-aarch64-static "$scratch/$server-arm64/$server")
  [ "$reply" = '{"jsonrpc":"2.0","id":1,"result":{}}' ] || { echo "arm64 $server answered: $reply"; exit 1; }
  echo "arm64 $server from its image answers under qemu"
done

echo "== OCI: the SDK client through podman run -i --rm"
if ! probe=$(printf '{"jsonrpc":"2.0","id":1,"method":"ping"}\n' |
    tests/packages/podman.sh "oci-archive:$packages/oci/prose-auditor.oci.tar:$version" 2>&1) ||
   [ "$(tail -n 1 <<<"$probe")" != '{"jsonrpc":"2.0","id":1,"result":{}}' ]; then
  echo "skipped: podman cannot run containers here:"
  sed 's/^/  /' <<<"$probe" | tail -n 5
else
  (cd tests/clients && SERVER_LAUNCHER=$PWD/../packages/podman.sh \
    PROSE_AUDITOR="oci-archive:$packages/oci/prose-auditor.oci.tar:$version" \
    LEARNING_PACER="oci-archive:$packages/oci/learning-pacer.oci.tar:$version" node --test sdk.test.mjs)
fi
