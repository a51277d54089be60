#!/usr/bin/env bash
# Fails when any program named on the command line is not fully static, or not position
# independent: a shipped program must start on any Linux of its architecture, with nothing but
# the kernel, and its code must land at another address each run (-static-pie).
set -euo pipefail
status=0
for program in "$@"; do
  dynamic=$(readelf -d "$program" 2>/dev/null | grep -E 'NEEDED|INTERP' || true)
  interpreter=$(readelf -l "$program" | grep -F 'Requesting program interpreter' || true)
  type=$(readelf -h "$program" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
  if [ -n "$dynamic$interpreter" ]; then
    echo "$program is not static:"
    printf '%s\n' "$dynamic" "$interpreter" | sed '/^$/d'
    status=1
  elif [ "$type" != DYN ]; then
    echo "$program is not position-independent: ELF type $type"
    status=1
  else
    echo "$program: static-pie, no NEEDED entry, no interpreter"
  fi
done
exit $status
