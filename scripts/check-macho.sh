#!/usr/bin/env bash
# Checks macOS programs as a Mac would take them, with LLVM's Mach-O tools: each FILE must be a
# Mach-O executable of exactly the architecture KIND names (x86_64 or arm64), or for `universal`
# one file with exactly those two; each slice may load no library but /usr/lib/libSystem.B.dylib,
# must run on macOS 11.0 (its LC_BUILD_VERSION minimum no higher), and an arm64 slice must carry
# a code signature (LC_CODE_SIGNATURE: a Mac kills an unsigned arm64 program at start). Prints
# one line a file, and what is wrong; exits 1 when anything is.
#   usage: check-macho.sh x86_64|arm64|universal FILE...
set -uo pipefail
kind=$1
shift
objdump=llvm-objdump-14 lipo=llvm-lipo-14
failed=0

problem() {  # problem FILE WHAT
  echo "FAILED: $1: $2"
  failed=1
}

# The minimum macOS of one slice is no higher than 11.0.
version_at_most_11() {
  local major=${1%%.*} rest=${1#*.}
  [ "$rest" = "$1" ] && rest=0
  local minor=${rest%%.*}
  ((major < 11 || (major == 11 && minor == 0)))
}

check_slice() {  # check_slice FILE ARCH
  local file=$1 arch=$2 headers libraries minos
  headers=$($objdump --macho --arch="$arch" --private-headers "$file" 2>&1) ||
    { problem "$file" "$arch: not readable as Mach-O: $headers"; return; }
  grep -qE '^MH_MAGIC_64 .* EXECUTE ' <<<"$headers" ||
    problem "$file" "$arch: not a 64-bit Mach-O executable"
  libraries=$($objdump --macho --arch="$arch" --dylibs-used "$file" | tail -n +2 |
    sed -E 's/^[[:space:]]+//; s/ \(compatibility.*//')
  [ "$libraries" = /usr/lib/libSystem.B.dylib ] ||
    problem "$file" "$arch: loads $(tr '\n' ' ' <<<"$libraries")(only /usr/lib/libSystem.B.dylib may be)"
  minos=$(awk '/cmd LC_BUILD_VERSION/ { found = 1 } found && $1 == "minos" { print $2; exit }' \
    <<<"$headers")
  if [ -z "$minos" ]; then
    problem "$file" "$arch: no LC_BUILD_VERSION"
  elif ! version_at_most_11 "$minos"; then
    problem "$file" "$arch: needs macOS $minos, more than 11.0"
  fi
  if [ "$arch" = arm64 ] && ! grep -qE 'cmd LC_CODE_SIGNATURE$' <<<"$headers"; then
    problem "$file" "arm64: no code signature (LC_CODE_SIGNATURE)"
  fi
}

for file in "$@"; do
  before=$failed failed=0
  archs=$($lipo -archs "$file" 2>&1) || { problem "$file" "not a Mach-O file: $archs"; continue; }
  archs=$(tr ' ' '\n' <<<"$archs" | sed '/^$/d' | sort | tr '\n' ' ')
  case $kind in
    universal) want='arm64 x86_64 ' ;;
    x86_64 | arm64) want="$kind " ;;
    *) echo "check-macho.sh: unknown kind $kind" >&2; exit 2 ;;
  esac
  if [ "$archs" != "$want" ]; then
    problem "$file" "holds ${archs:-nothing}where $kind wants $want"
  fi
  if [ "$kind" = universal ] && ! $lipo -info "$file" | grep -q '^Architectures in the fat file'; then
    problem "$file" "not a universal (fat) file"
  fi
  for arch in $archs; do check_slice "$file" "$arch"; done
  ((failed)) || echo "ok: $file ($kind)"
  ((failed |= before))
done
exit $failed
