#!/usr/bin/env bash
# Holds the npm main package's command (the launcher script, as make-packages.mjs writes it) to
# its choice of program: through the link npm puts in node_modules/.bin, with uname answering as
# each system would, in the layout where npm puts the platform package beside the main one and
# in the one where it nests it. Prints one line a case and "N passed, N failed".
#   usage: launcher_test.sh LAUNCHER SERVER
set -uo pipefail
launcher=$1 server=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0 failed=0

# A uname that answers -s and -m as FAKE_SYSTEM and FAKE_MACHINE say.
mkdir -p "$scratch/fake-bin"
cat >"$scratch/fake-bin/uname" <<'FAKE'
#!/bin/sh
case "$1" in -s) echo "$FAKE_SYSTEM" ;; -m) echo "$FAKE_MACHINE" ;; esac
FAKE
chmod +x "$scratch/fake-bin/uname"

# A folder with the main package and, for `platform`, a program that says which it is; nested
# puts the platform package inside the main one.
make_tree() {  # make_tree FOLDER PLATFORM PROGRAM nested|beside
  local top=$1/node_modules/@quillfen
  mkdir -p "$top/$server/bin" "$1/node_modules/.bin"
  cp "$launcher" "$top/$server/bin/$server"
  chmod +x "$top/$server/bin/$server"
  ln -s "../@quillfen/$server/bin/$server" "$1/node_modules/.bin/$server"
  [ -n "$2" ] || return 0
  local dir=$top/$server-$2
  [ "$4" = nested ] && dir=$top/$server/node_modules/@quillfen/$server-$2
  mkdir -p "$dir"
  printf '#!/bin/sh\necho "%s $*"\n' "$2" >"$dir/$3"
  chmod +x "$dir/$3"
}

check() {  # check NAME SYSTEM MACHINE PLATFORM PROGRAM LAYOUT WANT-OUTPUT WANT-STATUS
  local folder=$scratch/$1 output status
  make_tree "$folder" "$4" "$5" "$6"
  output=$(PATH=$scratch/fake-bin:$PATH FAKE_SYSTEM=$2 FAKE_MACHINE=$3 \
    "$folder/node_modules/.bin/$server" 2>&1)
  status=$?
  if [ "$status" = "$8" ] && [[ "$output" == *"$7"* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: status $status, output: $output"
  fi
}

check linux-x64 Linux x86_64 linux-x64 "$server" beside "linux-x64" 0
check linux-arm64 Linux aarch64 linux-arm64 "$server" beside "linux-arm64" 0
check nested Linux x86_64 linux-x64 "$server" nested "linux-x64" 0
check git-for-windows MINGW64_NT-10.0-19045 x86_64 win32-x64 "$server.exe" beside "win32-x64" 0
check cygwin CYGWIN_NT-10.0 x86_64 win32-x64 "$server.exe" beside "win32-x64" 0
check no-build Darwin arm64 "" "" beside "no build for Darwin arm64" 1
check not-installed Linux x86_64 "" "" beside "@quillfen/$server-linux-x64 is not installed" 1
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
