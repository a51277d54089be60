#!/usr/bin/env bash
# Names the statically linked parts of a Debian package's programs in its control file
# (Built-Using: the Debian source packages that components.sh lists for the platform), and builds
# the package again with every entry owned by root and every time SOURCE_DATE_EPOCH.
#   usage: finish-deb.sh PACKAGE.deb linux-amd64|linux-arm64
set -euo pipefail
deb=$(realpath "$1") kind=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
built_using=$(bash "$here/components.sh" "$kind" | awk -F'\t' '$5 != "-" { split($5, s, "="); print s[1] " (= " s[2] ")" }' |
  sort -u | paste -sd, - | sed 's/,/, /g')
dpkg-deb -R "$deb" "$scratch/root"
control=$scratch/root/DEBIAN/control
sed -i '/^Built-Using:/d; /^$/d' "$control"
# The file ends with its last field: a blank line would start another paragraph.
echo "Built-Using: $built_using" >>"$control"
find "$scratch/root" -exec touch -h -d "@${SOURCE_DATE_EPOCH:-0}" {} +
dpkg-deb --root-owner-group -Zxz --build "$scratch/root" "$deb" >/dev/null
