#!/usr/bin/env bash
# Checks macOS programs as a Mac would take them, with LLVM's Mach-O tools: each FILE must be a
# Mach-O executable of exactly the architecture KIND names (x86_64 or arm64), or for `universal`
# one file with exactly those two; each slice may load no library but /usr/lib/libSystem.B.dylib,
# must run on macOS 11.0 (its LC_BUILD_VERSION minimum no higher), and an arm64 slice must carry
# a code signature (LC_CODE_SIGNATURE: a Mac kills an unsigned arm64 program at start) whose page
# hashes match its bytes (the programs are stripped after the linker signed them, and signed
# again by llvm-strip). Prints one line a file, and what is wrong; exits 1 when anything is.
#   usage: check-macho.sh x86_64|arm64|universal FILE...
set -uo pipefail
kind=$1
shift
objdump=llvm-objdump-14 lipo=llvm-lipo-14
failed=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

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
  elif [ "$arch" = arm64 ] && ! why=$(signature_holds "$file"); then
    problem "$file" "arm64: its code signature does not match its bytes ($why)"
  fi
}

# Whether the arm64 slice of FILE has a code directory whose SHA-256 page hashes match the slice's
# bytes up to its code limit; prints why not.
signature_holds() {
  local slice=$scratch/slice
  $lipo "$1" -thin arm64 -output "$slice" 2>/dev/null || cp "$1" "$slice"
  python3 - "$slice" <<'PYTHON'
import hashlib, struct, sys
data = open(sys.argv[1], 'rb').read()
ncmds = struct.unpack_from('<I', data, 16)[0]
at, signature = 32, None
for _ in range(ncmds):
    command, size = struct.unpack_from('<II', data, at)
    if command == 0x1d:  # LC_CODE_SIGNATURE
        signature = struct.unpack_from('<II', data, at + 8)
    at += size
offset, length = signature
blob = data[offset:offset + length]
magic, _, count = struct.unpack_from('>III', blob, 0)
if magic != 0xfade0cc0:
    sys.exit(print('no signature blob') or 1)
for k in range(count):
    _, where = struct.unpack_from('>II', blob, 12 + 8 * k)
    if struct.unpack_from('>I', blob, where)[0] != 0xfade0c02:  # a code directory
        continue
    fields = struct.unpack_from('>IIIIIIIIIBBBB', blob, where)
    hash_offset, code_slots, code_limit, hash_size, hash_type, page_shift = (
        fields[4], fields[7], fields[8], fields[9], fields[10], fields[12])
    if hash_type != 2:  # SHA-256
        sys.exit(print(f'hash type {hash_type}') or 1)
    page = 1 << page_shift
    for slot in range(code_slots):
        want = blob[where + hash_offset + slot * hash_size:where + hash_offset + (slot + 1) * hash_size]
        got = hashlib.sha256(data[slot * page:min((slot + 1) * page, code_limit)]).digest()[:hash_size]
        if got != want:
            sys.exit(print(f'page {slot} of {code_slots}') or 1)
    sys.exit(0)
sys.exit(print('no code directory') or 1)
PYTHON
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
