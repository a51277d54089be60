#!/usr/bin/env bash
# Builds everything and runs every test: the release programs with every test (g++), the
# sanitizers and fuzzers (clang), the arm64 build under qemu, the Windows build under wine, the
# macOS programs (built and checked) and their Linux twin (tested), and every package, those for
# MCP hosts checked through npx and podman. Installs what is missing: the Debian packages, a
# recent enough Node.js for the client tests, their npm packages, and the pinned zig.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages scripts/packages/programs.txt scripts/packages/tests.txt scripts/packages/node.txt \
  scripts/packages/windows.txt scripts/packages/containers.txt scripts/packages/macos.txt \
  scripts/packages/release.txt
ensure_node
npm_ci_once tests/clients
# Node 20 for the npm command's test (and Windows' node.exe, which npm installs only when forced).
npm_ci_once tests/launcher-runtimes --force --no-bin-links
# The workflow files' validator.
npm_ci_once tests/workflows

presets=(check sanitize arm64 windows)
if ensure_zig; then presets+=(macos-twin); fi
for preset in "${presets[@]}"; do
  echo "=== $preset: configure, build, test"
  drop_stale_build "$preset"
  cmake --workflow --preset "$preset"
done

echo "=== packages: build every one (the macOS programs built and every Mach-O file checked on the"
echo "    way) and check them, those for MCP hosts through their hosts' ways"
bash scripts/package.sh
bash scripts/check-release.sh
bash scripts/check-mcp-packages.sh
bash scripts/check-wheels.sh
echo "=== packages: built again in a second clone, byte for byte the same"
bash scripts/check-reproducible.sh
