#!/usr/bin/env bash
# Builds everything and runs every test: the release build with g++ and the sanitizer build
# with clang. Installs what the build needs when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t packages < scripts/build-packages.txt
bash scripts/ensure-packages.sh "${packages[@]}"

for preset in release sanitize; do
  echo "=== $preset: configure, build, test"
  cmake --workflow --preset "$preset"
done
