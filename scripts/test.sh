#!/usr/bin/env bash
# Builds everything and runs every test: the release programs with every test (g++), the
# sanitizers and fuzzers (clang), the arm64 build under qemu, the Windows build under wine, and
# every package, those for MCP hosts checked through npx and podman. Installs what is missing: the
# Debian packages, a recent enough Node.js for the client tests, and their npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages scripts/packages/programs.txt scripts/packages/tests.txt scripts/packages/node.txt \
  scripts/packages/windows.txt scripts/packages/containers.txt
ensure_node
if [ ! -f tests/clients/node_modules/.package-lock.json ] ||
   [ tests/clients/package-lock.json -nt tests/clients/node_modules/.package-lock.json ]; then
  echo "== installing the client tests' npm packages (tests/clients/package-lock.json)"
  (cd tests/clients && npm ci --no-audit --no-fund)
fi

for preset in check sanitize arm64 windows; do
  echo "=== $preset: configure, build, test"
  drop_stale_build "$preset"
  cmake --workflow --preset "$preset"
done

echo "=== packages: build every one, then check those for MCP hosts"
bash scripts/package.sh
bash scripts/check-mcp-packages.sh
