#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds its packages from it; checks that the install
# and both packages hold the three programs and their manual pages, that an installed server
# answers, that lintian's overrides are in the Debian package alone, and that lintian finds
# nothing in the Debian package as scripts/package.sh finishes it, not even a warning.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
for program in "${kPrograms[@]}"; do
  test -x "$scratch/prefix/bin/$program" || { echo "not installed: $program"; exit 1; }
  test -f "$scratch/prefix/share/man/man1/$program.1.gz" || { echo "no manual page: $program"; exit 1; }
done
for server in "${kServers[@]}"; do
  answers_ping "$scratch/prefix/bin/$server" || { echo "the installed $server does not answer"; exit 1; }
done

(cd "$scratch" && cpack --config "$build_dir/CPackConfig.cmake" -G "DEB;TGZ" -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
tarball=$(ls "$scratch"/package/*.tar.gz)
platform=$(sed -n 's/^PLUGINS_RELEASE_PLATFORM:STRING=//p' "$build_dir/CMakeCache.txt")
SOURCE_DATE_EPOCH=$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null || date +%s) \
  bash "$(dirname "$0")/../packaging/finish-deb.sh" "$deb" \
  "$(release --arg p "$platform" '.platforms[] | select(.name == $p) | .notices')"
deb_contents=$(dpkg-deb -c "$deb")
tar_contents=$(tar -tzf "$tarball")
for program in "${kPrograms[@]}"; do
  grep -q "/usr/bin/$program\$" <<<"$deb_contents" || { echo "$deb lacks $program"; exit 1; }
  grep -q "/usr/share/man/man1/$program.1.gz\$" <<<"$deb_contents" || { echo "$deb lacks $program(1)"; exit 1; }
  grep -q "/bin/$program\$" <<<"$tar_contents" || { echo "$tarball lacks $program"; exit 1; }
  grep -q "/share/man/man1/$program.1.gz\$" <<<"$tar_contents" || { echo "$tarball lacks $program(1)"; exit 1; }
done

grep -q "/usr/share/lintian/overrides/$(release .package)\$" <<<"$deb_contents" ||
  { echo "$deb lacks lintian's overrides"; exit 1; }
if grep -q /lintian/ <<<"$tar_contents" || [ -e "$scratch/prefix/share/lintian" ]; then
  echo "lintian's overrides are installed outside the Debian package"
  exit 1
fi

# lintian exits 0 on warnings; any tag it prints fails the check.
tags=$(lintian --fail-on error,warning "$deb" 2>"$scratch/lintian.err") || { cat "$scratch/lintian.err"; echo "$tags"; exit 1; }
if [ -n "$tags" ]; then echo "$tags"; exit 1; fi
echo "installed and packaged, lintian clean: $(basename "$deb") $(basename "$tarball")"
