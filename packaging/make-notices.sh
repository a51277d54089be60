#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES for the programs of one platform from components.sh: what each
# program contains besides the project's own code, under which licence, how to get the source of
# a statically linked GNU C Library and relink against another C library, and each licence text,
# taken from the toolchain's own licence files. With a third argument it also writes the Debian
# package's copyright: a stanza for the package's other files, one for each program whose
# License is everything that program contains, and the short texts of Debian's own licence files.
# The version, the homepage and the programs come from the release table.
#   usage: make-notices.sh linux-amd64|linux-arm64|windows-x64|macos NOTICES [COPYRIGHT]
set -euo pipefail
kind=$1 notices=$2 copyright=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/release.sh"
components=$(bash "$here/components.sh" "$kind")
version=$(release .version)
package=$(release .package)
homepage=$(release .homepage)
contact=$(release '"\(.maintainer.name) <\(.maintainer.email)>"')
mapfile -t programs < <(release '.servers[].name, .tools[]')

# A licence file as it ships: whole, or for `gcc-exception:FILE` the GCC Runtime Library
# Exception as FILE (a GCC copyright file) holds it.
licence_text() {
  case $1 in
    gcc-exception:*)
      awk '/^GCC RUNTIME LIBRARY EXCEPTION$/ { on = 1 } on { print }
           on && /requirements of the license of GCC\.$/ { exit }' "${1#gcc-exception:}" ;;
    *) cat "$1" ;;
  esac
}
# The heading of a licence file: the licence's name for Debian's common licences, otherwise the
# package or component whose file it is, never a folder of this machine.
licence_title() {
  case $1 in
    /usr/share/common-licenses/*) basename "$1" ;;
    gcc-exception:*) echo "GCC Runtime Library Exception 3.1" ;;
    /usr/share/doc/*/copyright) echo "copyright of the Debian package $(basename "$(dirname "$1")")" ;;
    *) echo "$(basename "$(dirname "$1")")/$(basename "$1")" ;;
  esac
}
# The components built into PROGRAM, one line each, as components.sh gives them.
components_of() {
  awk -F'\t' -v program="$1" '$4 == "all" || $4 == program' <<<"$components"
}

{
  echo "Third-party notices: $package $version for $kind"
  echo
  names="${programs[*]}"
  names="${names// /, }"
  echo "${names%, *} and ${names##*, } are under the MIT licence (see LICENSE). The programs for"
  echo "$kind also contain the following, built into them when they were linked:"
  echo
  while IFS=$'\t' read -r name component_version licence where _ _; do
    [ "$where" = all ] && where="every program"
    echo "  - $name $component_version ($licence), in $where"
  done <<<"$components"
  if grep -q '^GNU C Library' <<<"$components"; then
    glibc_source=$(awk -F'\t' '$1 == "GNU C Library" { print $5 }' <<<"$components")
    cat <<TEXT

The GNU C Library is linked into the programs statically. Its licence, the LGPL, gives you the
right to its source and to relink the programs with a modified version of it or with another C
library.

Its source. The programs were built with the C library of the Debian source package
${glibc_source%=*}, version ${glibc_source#*=}, which Debian's archive keeps: \`apt-get source
${glibc_source%=*}=${glibc_source#*=}\` with a deb-src line for Debian 12, or
https://snapshot.debian.org/package/${glibc_source%=*}/${glibc_source#*=}/.
Written offer: for at least three years from the day this release was published, the
maintainers will give anyone who asks the complete corresponding source of that C library, for
no more than the cost of making and sending the copy. Ask at $homepage/issues or write to
$contact.

Relinking. The complete source of the programs, under the MIT licence, is at
$homepage (tag v$version). \`cmake --preset release && cmake --build --preset release\` builds them linked
statically with the C library of the machine that builds them; \`cmake -B build
-DPLUGINS_STATIC=OFF && cmake --build build\` links them with it as a shared library instead, so
that any compatible C library installed later takes its place.
TEXT
  fi
  while IFS=$'\t' read -r name _ _ _ _ files; do
    IFS=, read -ra list <<<"$files"
    for file in "${list[@]}"; do
      echo
      echo "==============================================================================="
      echo "$name: $(licence_title "$file")"
      echo "==============================================================================="
      echo
      licence_text "$file"
    done
  done <<<"$components"
} >"$notices"

[ -n "$copyright" ] || exit 0
# Debian's short licence names for an SPDX expression of components.sh, and where a Debian system
# keeps the full texts.
debian_licence() {
  case $1 in
    LGPL-2.1-or-later) echo "LGPL-2.1+|/usr/share/common-licenses/LGPL-2.1" ;;
    "GPL-3.0-or-later WITH GCC-exception-3.1") echo "GPL-3+ with GCC-Runtime-Library exception|/usr/share/common-licenses/GPL-3" ;;
    MIT) echo "Expat|" ;;
    *) echo "$1|" ;;
  esac
}
# The project's own file in two parts: the header with its own Files stanza, and the full text of
# its licence, Expat, which the components under MIT share.
own_head=$(awk -v RS= 'NR <= 2 { print; print "" }' "$here/copyright")
own_licence=$(awk -v RS= 'NR > 2 { print; print "" }' "$here/copyright")
own_copyright=$(release .copyright)
{
  echo "$own_head"
  echo
  # In this format the last stanza whose Files match a file is the one that applies to it: each
  # program has one stanza, after the project's own for the package's other files, and it names
  # every licence of what the program holds.
  for program in "${programs[@]}"; do
    licences="Expat" linked=""
    while IFS=$'\t' read -r name component_version licence _ source _; do
      IFS='|' read -r short _ <<<"$(debian_licence "$licence")"
      [[ " and $licences and " == *" and $short and "* ]] || licences+=" and $short"
      from=""
      [ "$source" = - ] || from=" (Debian source package ${source%=*} ${source#*=})"
      linked+=" $name $component_version$from;"
    done < <(components_of "$program")
    echo "Files: usr/bin/$program"
    echo "Copyright: $own_copyright"
    echo " the authors of what is built into it; see THIRD-PARTY-NOTICES in this folder"
    echo "License: $licences"
    echo "Comment: Built into this program when it is linked:${linked%;}."
    echo
  done
  done_licences=" Expat "
  while IFS=$'\t' read -r _ _ licence _ _ _; do
    IFS='|' read -r short path <<<"$(debian_licence "$licence")"
    [[ "$done_licences" == *" $short "* ]] && continue
    done_licences+="$short "
    echo "License: $short"
    if [ -n "$path" ]; then
      echo " On Debian systems, the complete text of this licence is in $path."
      [[ "$short" == *GCC-Runtime* ]] &&
        echo " The GCC Runtime Library Exception 3.1 is in THIRD-PARTY-NOTICES in this folder."
    else
      echo " The complete text is in THIRD-PARTY-NOTICES in this folder."
    fi
    echo
  done <<<"$components"
  echo "$own_licence"
} >"$copyright"
