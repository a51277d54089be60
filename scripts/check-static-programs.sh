#!/usr/bin/env bash
# Fails when any program named on the command line is not fully static: a shipped program must
# start on any Linux of its architecture, with nothing but the kernel.
set -euo pipefail
status=0
for program in "$@"; do
  dynamic=$(readelf -d "$program" 2>/dev/null | grep -E 'NEEDED|INTERP' || true)
  interpreter=$(readelf -l "$program" | grep -F 'Requesting program interpreter' || true)
  if [ -n "$dynamic$interpreter" ]; then
    echo "$program is not static:"
    printf '%s\n' "$dynamic" "$interpreter" | sed '/^$/d'
    status=1
  else
    echo "$program: static, no NEEDED entry, no interpreter"
  fi
done
exit $status
