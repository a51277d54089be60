#!/usr/bin/env bash
# Fails when any Windows program named on the command line imports a DLL that is not part of
# Windows itself: a shipped program must start on any Windows x86-64 with nothing installed.
set -euo pipefail
# The DLLs every Windows x86-64 has in System32 that the programs may use.
readonly system_dlls='^(kernel32|msvcrt|shell32|advapi32|user32|ntdll|ws2_32|bcrypt)\.dll$'
status=0
for program in "$@"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$program" | awk '/DLL Name:/ {print $3}')
  others=$(printf '%s\n' "$imports" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" | sed '/^$/d' || true)
  if [ -n "$others" ]; then
    echo "$program imports DLLs that Windows does not have:" $others
    status=1
  else
    echo "$program imports only system DLLs:" $imports
  fi
done
exit $status
