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
for deb in build/packages/*.deb; do
  tags=$(lintian --fail-on error,warning "$deb" 2>/dev/null) || { echo "$tags"; exit 1; }
  [ -z "$tags" ] || { echo "$tags"; exit 1; }
  echo "lintian: $(basename "$deb") clean"
done
ls -l build/packages
