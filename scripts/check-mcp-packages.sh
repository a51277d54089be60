#!/usr/bin/env bash
# Checks the packages for MCP hosts that scripts/package.sh made in build/packages: their
# metadata against each other and against the programs (the macOS ones through their Linux twin);
# the npm command's choice of program, its process.execve and its fallback for a Node without it;
# the SDK client's test through `npx --no-install` from the npm tarballs installed in a scratch
# folder, and through the command under Windows' node.exe and wine; the arm64 image's program
# under qemu; and, where podman can run containers, the SDK client's test through
# `podman run -i --rm` of each image.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_node
packages=$(realpath build/packages)
version=$(cat build/release/version.txt)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The macOS bundles' tools are asked of the Linux twin of their programs.
if [ -f "$packages/mcpb/prose-auditor-darwin.mcpb" ] &&
   [ ! -x build/macos-twin/backend/extensions/community/plugins/prose-auditor/prose-auditor ]; then
  build_preset macos-twin
fi

echo "== server.json, bundles, npm packages and images against each other and the programs"
WINEPREFIX=$PWD/build/release-windows/wine-prefix \
  node packaging/mcp/check-packages.mjs "$version" "$packages" "$PWD/cmake/wine.sh" "$PWD/build/macos-twin"

echo "== npm: the tarballs installed in a scratch folder, no registry; the SDK client through npx"
installed=$scratch/npm
mkdir -p "$installed"
(cd "$installed" && npm init -y >/dev/null &&
  npm install --offline --omit=optional --no-audit --no-fund --loglevel=error \
    "$packages"/npm/quillfen-{prose-auditor,learning-pacer}{,-linux-x64}-"$version".tgz >/dev/null)
(cd tests/clients && SERVER_LAUNCHER=$PWD/../packages/npx.sh SERVER_FOLDER=$installed \
  PROSE_AUDITOR=prose-auditor LEARNING_PACER=learning-pacer node --test sdk.test.mjs)

echo "== npm: the main package's command, with this Node (process.execve) and with Node 20"
# The Windows package is for another system than this one; npm installs it only when forced.
npm_ci_once tests/launcher-runtimes --force --no-bin-links
runtimes=$PWD/tests/launcher-runtimes/node_modules
INSTALLED=$installed NODE_WITHOUT_EXECVE=$runtimes/node20-linux-x64/bin/node \
  node --test tests/packages/launcher.test.mjs

echo "== npm: the SDK client through the command under Windows' node.exe and wine"
# Laid out as npm lays out the packages on Windows, in a wine prefix that says Windows 10: Node 22
# refuses to start on the Windows 7 that a new prefix claims to be.
windows=$scratch/windows
for package in prose-auditor learning-pacer; do
  for name in $package $package-win32-x64; do
    mkdir -p "$windows/node_modules/@quillfen/$name"
    tar -xzf "$packages/npm/quillfen-$name-$version.tgz" -C "$windows/node_modules/@quillfen/$name" \
      --strip-components=1
  done
done
export WINEPREFIX=$PWD/build/launcher-wine-prefix
[ -f "$WINEPREFIX/system.reg" ] || cmake/wine.sh winecfg -v win10
(cd tests/clients && SERVER_LAUNCHER=$PWD/../packages/wine-node.sh SERVER_FOLDER=$windows \
  PROSE_AUDITOR=prose-auditor LEARNING_PACER=learning-pacer node --test sdk.test.mjs)
unset WINEPREFIX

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
