#!/usr/bin/env bash
# Names the statically linked parts of a Debian package's programs in its control file
# (Built-Using: the Debian source packages that components.sh lists for the platform), adds
# lintian's overrides (which belong to the Debian package alone, not to the tarballs or an
# install), and builds the package again with every entry owned by root, every mode 0644 or 0755
# and every time SOURCE_DATE_EPOCH.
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
package=$(sed -n 's/^Package: //p' "$control")
overrides=usr/share/lintian/overrides/$package
install -D -m 0644 "$here/lintian-overrides" "$scratch/root/$overrides"
(cd "$scratch/root" && md5sum "$overrides") >>"$scratch/root/DEBIAN/md5sums"
LC_ALL=C sort -k 2 -o "$scratch/root/DEBIAN/md5sums" "$scratch/root/DEBIAN/md5sums"
# Modes from the files' kind, not from the umask of the machine that built them.
find "$scratch/root" -type d -exec chmod 0755 {} +
find "$scratch/root" -type f ! -path '*/DEBIAN/*' -perm /111 -exec chmod 0755 {} +
find "$scratch/root" -type f ! -path '*/DEBIAN/*' ! -perm /111 -exec chmod 0644 {} +
find "$scratch/root/DEBIAN" -type f -exec chmod 0644 {} +
find "$scratch/root" -exec touch -h -d "@${SOURCE_DATE_EPOCH:-0}" {} +
dpkg-deb --root-owner-group -Zxz --build "$scratch/root" "$deb" >/dev/null
