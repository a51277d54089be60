#!/usr/bin/env bash
# Builds the macOS programs with the pinned zig (the presets of the release table's macOS
# platforms), makes a universal program of each with llvm-lipo into build/macos-universal/, and
# checks every Mach-O file: the thin ones and their debug files, the universal ones, and that the
# check itself fails on files that break each of its conditions. No Mac runs them here; the
# macos-twin preset tests their sources.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages scripts/packages/programs.txt scripts/packages/node.txt scripts/packages/macos.txt
ensure_zig || exit 0
# The macOS platforms of the release table, each one slice of the universal programs.
mapfile -t slices < <(release '.platforms[] | select(.universal) | "\(.preset) \(.slice)"')
for slice in "${slices[@]}"; do build_preset "${slice% *}"; done
universal=build/macos-universal
rm -rf $universal
mkdir -p $universal
for program in "${kPrograms[@]}"; do
  files=()
  for slice in "${slices[@]}"; do files+=("$(built_program "${slice% *}" "$program")"); done
  llvm-lipo-14 -create "${files[@]}" -output "$universal/$program"
done
echo "== the Mach-O files"
for slice in "${slices[@]}"; do
  files=()
  for program in "${kPrograms[@]}"; do files+=("$(built_program "${slice% *}" "$program")"); done
  # The unstripped copies kept as debug files too: their UUID and signature were made again
  # after the link (cmake/macho-uuid.py).
  bash scripts/check-macho.sh "${slice#* }" "${files[@]}" "${files[@]/%/.debug}"
done
bash scripts/check-macho.sh universal $universal/*
bash tests/macos/check_macho_test.sh
ls -l $universal
