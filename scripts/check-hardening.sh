#!/usr/bin/env bash
# Checks that Linux programs are hardened as a distribution builds its own: each PROGRAM has full
# RELRO (a GNU_RELRO segment and BIND_NOW, so no GOT slot stays writable once it has started),
# and every C++ unit of the project's own sources, as its debug file (PROGRAM.debug beside it)
# records the compiler's options, was built with the stack protector (-fstack-protector-strong),
# stack-clash protection and the processor's control-flow protection (-fcf-protection on x86-64,
# -mbranch-protection=standard on arm64). Prints one line a program, and what is wrong; exits 1
# when anything is.
#   usage: check-hardening.sh PROGRAM...
set -uo pipefail
failed=0
problem() { echo "FAILED: $1: $2"; failed=1; }
for program in "$@"; do
  before=$failed failed=0
  machine=$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')
  readelf -lW "$program" | grep -q '^ *GNU_RELRO ' || problem "$program" "no GNU_RELRO segment"
  readelf -d "$program" | grep -Eq '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' ||
    problem "$program" "not bound at start (no BIND_NOW): partial RELRO only"
  case $machine in
    *X86-64*) wanted=(-fstack-protector-strong -fstack-clash-protection -fcf-protection) ;;
    *AArch64*) wanted=(-fstack-protector-strong -fstack-clash-protection -mbranch-protection=standard) ;;
    *) problem "$program" "a machine this check does not know: $machine"; continue ;;
  esac
  debug=$program.debug
  [ -s "$debug" ] || { problem "$program" "no debug file $debug"; continue; }
  # Each compile unit's name and producer, a line each: the units of the project's own sources
  # are the ones whose names are relative (the build maps its folders away).
  units=$(readelf --debug-dump=info "$debug" 2>/dev/null | awk '
    /DW_TAG_compile_unit/ { unit = 1; name = ""; producer = ""; next }
    unit && /DW_AT_producer/ { sub(/.*\): /, ""); producer = $0 }
    unit && /DW_AT_name/ { sub(/.*\): /, ""); name = $0 }
    unit && name != "" && producer != "" { print name "\t" producer; unit = 0 }')
  own=$(awk -F'\t' '$1 !~ /^\// && $1 ~ /\.cc$/' <<<"$units")
  [ -n "$own" ] || { problem "$program" "no compile unit of the project's sources in $debug"; continue; }
  while IFS=$'\t' read -r name producer; do
    for option in "${wanted[@]}"; do
      [[ " $producer " == *" $option"[\ =]* ]] || problem "$program" "$name was built without $option"
    done
  done <<<"$own"
  ((failed)) || echo "ok: $program: full RELRO; $(wc -l <<<"$own") units with ${wanted[*]}"
  ((failed |= before))
done
exit $failed
