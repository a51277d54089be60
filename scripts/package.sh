#!/usr/bin/env bash
# Builds the release programs for amd64 and arm64 and packages each as a Debian package and a
# tarball, with the manual pages; checks the Debian packages with lintian. The packages land in
# build/packages/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages scripts/packages/programs.txt scripts/packages/tests.txt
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
for deb in build/packages/*.deb; do
  tags=$(lintian --fail-on error,warning "$deb" 2>/dev/null) || { echo "$tags"; exit 1; }
  [ -z "$tags" ] || { echo "$tags"; exit 1; }
  echo "lintian: $(basename "$deb") clean"
done
ls -l build/packages
