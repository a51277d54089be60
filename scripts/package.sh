#!/usr/bin/env bash
# Builds the release programs for amd64 and arm64 and packages each as a Debian package and a
# tarball, with the manual pages, for Windows x86-64 as a zip, and for macOS (x86-64 and arm64 in
# one universal program each) as a tarball; checks the Debian packages with lintian and that the
# servers of every Linux and Windows archive answer. The packages land in build/packages/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages scripts/packages/programs.txt scripts/packages/tests.txt scripts/packages/windows.txt \
  scripts/packages/node.txt scripts/packages/containers.txt scripts/packages/macos.txt
ensure_node
mkdir -p build/packages
for arch in amd64 arm64; do
  preset=release; [ $arch = arm64 ] && preset=release-arm64
  drop_stale_build "$preset"
  echo "== $arch: build and package (log: build/package-$arch.log)"
  if ! cmake --workflow --preset package-$arch >"build/package-$arch.log" 2>&1; then
    cat "build/package-$arch.log" >&2
    exit 1
  fi
  cp "build/$preset"/quillfen-mcp-plugins_*_$arch.{deb,tar.gz} build/packages/
done
drop_stale_build release-windows
echo "== windows-x64: build and package (log: build/package-windows.log)"
if ! cmake --workflow --preset package-windows >build/package-windows.log 2>&1; then
  cat build/package-windows.log >&2
  exit 1
fi
cp build/release-windows/quillfen-mcp-plugins_*_windows-x64.zip build/packages/
# The macOS programs, thin and universal (scripts/build-macos.sh checks them), and a tarball of
# the universal ones laid out as the Linux tarballs are, so that the same command installs it.
bash scripts/build-macos.sh
version=$(cat build/release/version.txt)
if [ -d build/macos-universal ]; then
  name=quillfen-mcp-plugins_${version}_macos-universal
  stage=build/staging/$name
  rm -rf "$stage"
  cmake --install build/macos-x64 --prefix "$stage/usr" >/dev/null
  cp build/macos-universal/* "$stage/usr/bin/"
  epoch=$(git log -1 --format=%ct 2>/dev/null || echo 0)
  tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner -C build/staging -c "$name" |
    gzip -9n >"build/packages/$name.tar.gz"
fi
# Each tarball's servers answer a ping, the arm64 ones under qemu.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for arch in amd64 arm64; do
  tar -xzf build/packages/quillfen-mcp-plugins_*_$arch.tar.gz -C "$scratch"
  run=(); [ $arch = arm64 ] && run=(qemu-aarch64-static)
  for server in prose-auditor learning-pacer; do
    reply=$(printf '{"jsonrpc":"2.0","id":1,"method":"ping"}\n' |
      "${run[@]}" "$scratch"/quillfen-mcp-plugins_*_$arch/usr/bin/$server)
    [ "$reply" = '{"jsonrpc":"2.0","id":1,"result":{}}' ] || { echo "$arch $server answered: $reply"; exit 1; }
  done
  echo "$arch: both servers of the tarball answer"
done
# The zip's servers answer under wine.
(cd "$scratch" && cmake -E tar xf "$OLDPWD"/build/packages/quillfen-mcp-plugins_*_windows-x64.zip)
for server in prose-auditor learning-pacer; do
  reply=$(printf '{"jsonrpc":"2.0","id":1,"method":"ping"}\n' |
    WINEPREFIX=$PWD/build/release-windows/wine-prefix cmake/wine.sh \
      "$scratch"/quillfen-mcp-plugins_*_windows-x64/$server.exe)
  [ "$reply" = '{"jsonrpc":"2.0","id":1,"result":{}}' ] || { echo "windows $server answered: $reply"; exit 1; }
done
echo "windows-x64: both servers of the zip answer under wine"
for deb in build/packages/*.deb; do
  tags=$(lintian --fail-on error,warning "$deb" 2>/dev/null) || { echo "$tags"; exit 1; }
  [ -z "$tags" ] || { echo "$tags"; exit 1; }
  echo "lintian: $(basename "$deb") clean"
done
# The packages MCP hosts install servers from: OCI images, npm packages, MCP bundles and the
# registry's server.json, all of the version CMake knows.
programs=$scratch/programs
mkdir -p "$programs"/{linux-x64,linux-arm64,win32-x64}
plugins=backend/extensions/community/plugins
for server in prose-auditor learning-pacer; do
  cp build/release/$plugins/$server/$server "$programs/linux-x64/"
  cp build/release-arm64/$plugins/$server/$server "$programs/linux-arm64/"
  cp build/release-windows/$plugins/$server/$server.exe "$programs/win32-x64/"
  if [ -d build/macos-universal ]; then
    mkdir -p "$programs"/{darwin-x64,darwin-arm64,darwin-universal}
    cp build/macos-x64/$plugins/$server/$server "$programs/darwin-x64/"
    cp build/macos-arm64/$plugins/$server/$server "$programs/darwin-arm64/"
    cp build/macos-universal/$server "$programs/darwin-universal/"
  fi
done
echo "== OCI images (umoci), version $version"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0) \
  bash scripts/build-oci.sh "$version" "$programs" build/packages/oci
if [ ! -f packaging/mcp/node_modules/.package-lock.json ] ||
   [ packaging/mcp/package-lock.json -nt packaging/mcp/node_modules/.package-lock.json ]; then
  echo "== installing the bundle tool (packaging/mcp/package-lock.json)"
  (cd packaging/mcp && npm ci --no-audit --no-fund)
fi
echo "== npm packages, MCP bundles and server.json"
rm -rf build/packages/{npm,mcpb,server-json}
node packaging/mcp/make-packages.mjs "$version" "$programs" build/packages
ls -l build/packages build/packages/oci build/packages/npm build/packages/mcpb build/packages/server-json
