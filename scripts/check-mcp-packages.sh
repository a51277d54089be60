#!/usr/bin/env bash
# Checks the packages for MCP hosts that scripts/package.sh made in build/packages: their
# metadata against each other and against the programs (the macOS ones through their Linux twin);
# the npm command through npx (CTest holds the rest of its test); the SDK client's test through
# `npx --no-install` from the npm tarballs installed in a scratch folder, and through the command
# under Windows' node.exe and wine; the images' programs for other processors under their
# runners (arm64 under qemu); and, where podman can run containers, the SDK client's test
# through `podman run -i --rm` of each image.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
start_release_check
scope=$(release '.npmScope | ltrimstr("@")')
image=$(release .imageRepository)

# The macOS bundles' tools are asked of the Linux twin of their programs.
if [ -f "$packages/mcpb/prose-auditor-darwin.mcpb" ] &&
   [ ! -x build/macos-twin/bin/prose-auditor ]; then
  build_preset macos-twin
fi

echo "== server.json, bundles, npm packages and images against each other and the programs"
WINEPREFIX=$PWD/build/release-windows/wine-prefix \
  node packaging/mcp/check-packages.mjs "$packages" "$PWD/cmake/wine.sh" "$PWD/build/macos-twin"

echo "== npm: the tarballs installed in a scratch folder, no registry; the SDK client through npx"
installed=$scratch/npm
mkdir -p "$installed"
(cd "$installed" && npm init -y >/dev/null &&
  npm install --offline --omit=optional --no-audit --no-fund --loglevel=error \
    $(for server in "${kServers[@]}"; do
        echo "$packages/npm/$scope-$server-$version.tgz" "$packages/npm/$scope-$server-linux-x64-$version.tgz"
      done) >/dev/null)
(cd tests/clients && SERVER_LAUNCHER=$PWD/../packages/npx.sh SERVER_FOLDER=$installed \
  PROSE_AUDITOR=prose-auditor LEARNING_PACER=learning-pacer node --test sdk.test.mjs)

echo "== npm: the main package's command through npx, from the tarballs installed (CTest runs the rest of its test)"
npm_ci_once tests/launcher-runtimes --force --no-bin-links
runtimes=$PWD/tests/launcher-runtimes/node_modules
INSTALLED=$installed NODE_WITHOUT_EXECVE=$runtimes/node20-linux-x64/bin/node \
  PROSE_AUDITOR="$installed/node_modules/@$scope/${kServers[0]}-linux-x64/${kServers[0]}" \
  node --test --test-name-pattern="through npx" tests/packages/launcher.test.mjs

echo "== npm: the SDK client through the command under Windows' node.exe and wine"
# Laid out as npm lays out the packages on Windows, in a wine prefix that says Windows 10: Node 22
# refuses to start on the Windows 7 that a new prefix claims to be.
windows=$scratch/windows
for package in "${kServers[@]}"; do
  for name in $package $package-win32-x64; do
    mkdir -p "$windows/node_modules/@$scope/$name"
    tar -xzf "$packages/npm/$scope-$name-$version.tgz" -C "$windows/node_modules/@$scope/$name" \
      --strip-components=1
  done
done
export WINEPREFIX=$PWD/build/launcher-wine-prefix
[ -f "$WINEPREFIX/system.reg" ] || cmake/wine.sh winecfg -v win10
(cd tests/clients && SERVER_LAUNCHER=$PWD/../packages/wine-node.sh SERVER_FOLDER=$windows \
  PROSE_AUDITOR=prose-auditor LEARNING_PACER=learning-pacer node --test sdk.test.mjs)
unset WINEPREFIX

echo "== OCI: each image's program that this machine runs only through a runner (arm64 under qemu)"
for server in "${kServers[@]}"; do
  layout=$scratch/oci-$server
  mkdir -p "$layout"
  tar -xf "$packages/oci/$server.oci.tar" -C "$layout"
  while read -r arch runner; do
    mkdir -p "$scratch/$server-$arch"
    tar -xzf "$(node packaging/mcp/oci-layout.mjs "$layout" "$arch")" -C "$scratch/$server-$arch"
    # shellcheck disable=SC2086  # the runner and its arguments
    answers_ping $runner "$scratch/$server-$arch/$server" ||
      { echo "$arch $server from its image does not answer under $runner"; exit 1; }
    echo "$arch $server from its image answers under $runner"
  done < <(release '.platforms[] | select(.oci and (.run | length > 0)) | "\(.oci) \(.run | join(" "))"')
done

echo "== OCI: podman load of each archive, and the SDK client through podman run -i --rm"
if ! probe=$(podman load -q -i "$packages/oci/prose-auditor.oci.tar" 2>&1) ||
   ! answers_ping tests/packages/podman.sh "$image/${kServers[0]}:$version" 2>/dev/null; then
  echo "skipped: podman cannot load or run containers here:"
  sed 's/^/  /' <<<"$probe" | tail -n 5
else
  for server in "${kServers[@]}"; do
    loaded=$(podman load -q -i "$packages/oci/$server.oci.tar")
    [ "$loaded" = "Loaded image: $image/$server:$version" ] ||
      { echo "podman load of $server.oci.tar: $loaded"; exit 1; }
    echo "$loaded"
  done
  (cd tests/clients && SERVER_LAUNCHER=$PWD/../packages/podman.sh \
    PROSE_AUDITOR="$image/prose-auditor:$version" \
    LEARNING_PACER="$image/learning-pacer:$version" node --test sdk.test.mjs)
  for server in "${kServers[@]}"; do podman rmi -f "$image/$server:$version" >/dev/null; done
fi
