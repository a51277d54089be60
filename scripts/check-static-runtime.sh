#!/usr/bin/env bash
# Fails when any program named on the command line needs the C++ runtime or libgcc as a shared
# library: a release server must start on a host that lacks this compiler's runtime.
set -euo pipefail
status=0
for program in "$@"; do
  needed=$(readelf -d "$program" | awk '/NEEDED/ {print $5}' | tr -d '[]')
  if grep -E -q '^(libstdc\+\+|libgcc_s)' <<<"$needed"; then
    echo "$program needs: $(grep -E '^(libstdc\+\+|libgcc_s)' <<<"$needed" | tr '\n' ' ')"
    status=1
  else
    echo "$program needs only: $(tr '\n' ' ' <<<"$needed")"
  fi
done
exit $status
