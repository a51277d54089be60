#!/usr/bin/env bash
# Builds the macOS programs with the pinned zig (the macos-x64 and macos-arm64 presets), makes a
# universal program of each with llvm-lipo into build/macos-universal/, and checks every Mach-O
# file: the thin ones, the universal ones, and that the check itself fails on files that break
# each of its conditions. No Mac runs them here; the macos-twin preset tests their sources.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages scripts/packages/programs.txt scripts/packages/node.txt scripts/packages/macos.txt
ensure_zig || exit 0
plugins=backend/extensions/community/plugins
programs=("$plugins/prose-auditor/prose-auditor" "$plugins/learning-pacer/learning-pacer"
  tools/mcp-call/mcp-call)
for preset in macos-x64 macos-arm64; do build_preset $preset; done
universal=build/macos-universal
rm -rf $universal
mkdir -p $universal
for program in "${programs[@]}"; do
  llvm-lipo-14 -create "build/macos-x64/$program" "build/macos-arm64/$program" \
    -output "$universal/$(basename "$program")"
done
echo "== the Mach-O files"
bash scripts/check-macho.sh x86_64 "${programs[@]/#/build/macos-x64/}"
bash scripts/check-macho.sh arm64 "${programs[@]/#/build/macos-arm64/}"
bash scripts/check-macho.sh universal $universal/*
bash tests/macos/check_macho_test.sh
ls -l $universal
