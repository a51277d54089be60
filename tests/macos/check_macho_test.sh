#!/usr/bin/env bash
# Holds scripts/check-macho.sh to each of its conditions: small programs built with the pinned
# zig that break one condition each must fail the check with the reason, and a sound one pass.
# Prints one line a case and "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
zig_cc=$PWD/cmake/zig/zig-cc
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0 failed=0

echo 'int main(void) { return 0; }' >"$scratch/main.c"
echo 'int extra(void) { return 1; }' >"$scratch/extra.c"
build() {  # build OUTPUT TARGET [ARGUMENTS...]
  local output=$1 target=$2
  shift 2
  (cd "$scratch" && "$zig_cc" -target "$target" "$@" -o "$output") ||
    { echo "FAILED: cannot build $output for $target"; exit 1; }
}
build sound x86_64-macos.11.0 main.c
build libextra.dylib x86_64-macos.11.0 -shared extra.c
build extra-library x86_64-macos.11.0 main.c -L. -lextra
build macos-13 x86_64-macos.13.0 main.c
build signed-arm64 aarch64-macos.11.0 main.c
# The arm64 program with a byte of its code changed after the linker signed it.
cp "$scratch/signed-arm64" "$scratch/changed-arm64"
printf '\xff' | dd of="$scratch/changed-arm64" bs=1 seek=16400 conv=notrunc status=none
# An arm64 program without a signature: zig's linker signs every arm64 program, so the sound
# x86-64 one (which it does not sign) is relabelled arm64 in its header (cputype and subtype at
# offset 4).
cp "$scratch/sound" "$scratch/unsigned-arm64"
printf '\x0c\x00\x00\x01\x00\x00\x00\x00' | dd of="$scratch/unsigned-arm64" bs=1 seek=4 conv=notrunc status=none

check() {  # check NAME KIND FILE WANT-STATUS WANT-OUTPUT
  local output status
  output=$(bash scripts/check-macho.sh "$2" "$scratch/$3" 2>&1)
  status=$?
  if [ "$status" = "$4" ] && [[ "$output" == *"$5"* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: status $status, output: $output"
  fi
}
check sound x86_64 sound 0 "ok:"
check "another architecture" arm64 sound 1 "holds x86_64 where arm64 wants arm64"
check "universal without both" universal sound 1 "not a universal (fat) file"
check "a library beside libSystem" x86_64 extra-library 1 "loads libextra.dylib"
check "a minimum above 11.0" x86_64 macos-13 1 "needs macOS 13.0, more than 11.0"
check "an unsigned arm64 program" arm64 unsigned-arm64 1 "no code signature"
check "a sound arm64 program" arm64 signed-arm64 0 "ok:"
check "an arm64 program changed after signing" arm64 changed-arm64 1 "does not match its bytes"
check "not Mach-O" x86_64 main.c 1 "not a Mach-O file"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
