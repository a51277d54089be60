#!/bin/sh
# Runs a Windows program on this machine under wine64, in WINEPREFIX or else the wine prefix of
# the build folder's own (the nearest folder upwards that holds a CMakeCache.txt), made on first
# use. Debian's wine64
# package keeps the program outside PATH.
set -e
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64 || command -v wine)
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$PWD
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  if [ "$dir" = / ]; then
    echo "wine.sh: not in a build folder; set WINEPREFIX" >&2
    exit 2
  fi
  WINEPREFIX=$dir/wine-prefix
fi
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
# No window and no display: wine's own dialogs would wait for a click.
export DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Tests start in parallel: one of them makes the prefix, the others wait for it.
  flock "$WINEPREFIX/.making" sh -c '[ -f "$WINEPREFIX/system.reg" ] || "$0" wineboot --init' "$wine64" >/dev/null 2>&1
fi
exec "$wine64" "$@"
