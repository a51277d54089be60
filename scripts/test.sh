#!/usr/bin/env bash
# Builds everything and runs every test: the release build with g++ and the sanitizer build
# with clang. Installs what the build needs when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t packages < scripts/build-packages.txt
bash scripts/ensure-packages.sh "${packages[@]}"

# The client tests need Node.js and the packages pinned in tests/clients/package-lock.json.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  bash scripts/ensure-packages.sh nodejs npm
fi
if [ ! -f tests/clients/node_modules/.package-lock.json ] ||
   [ tests/clients/package-lock.json -nt tests/clients/node_modules/.package-lock.json ]; then
  (cd tests/clients && npm ci --no-audit --no-fund)
fi

for preset in release sanitize; do
  echo "=== $preset: configure, build, test"
  cmake --workflow --preset "$preset"
done
