#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES for the programs of one platform from components.sh: what each
# program contains besides the project's own code, under which licence, how to relink against
# another C library where the LGPL asks for it, and each licence text, taken from the toolchain's
# own licence files. With a fourth argument it also writes the Debian package's copyright: the
# project's stanza, one for each component, and the short texts of Debian's own licence files.
#   usage: make-notices.sh linux-amd64|linux-arm64|windows-x64|macos VERSION NOTICES [COPYRIGHT]
set -euo pipefail
kind=$1 version=$2 notices=$3 copyright=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
components=$(bash "$here/components.sh" "$kind")
homepage=https://github.com/quillfen/mcp-plugins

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

{
  echo "Third-party notices: quillfen-mcp-plugins $version for $kind"
  echo
  echo "prose-auditor, learning-pacer and mcp-call are under the MIT licence (see LICENSE). The"
  echo "programs for $kind also contain the following, built into them when they were linked:"
  echo
  while IFS=$'\t' read -r name component_version licence programs _ _; do
    where="every program"
    [ "$programs" = all ] || where=$programs
    echo "  - $name $component_version ($licence), in $where"
  done <<<"$components"
  if grep -q '^GNU C Library' <<<"$components"; then
    cat <<TEXT

Relinking with another C library. The GNU C Library is linked into the programs statically; its
licence, the LGPL, lets you relink them with a modified version of it or another C library. The
complete source of the programs, under the MIT licence, is at $homepage (tag
v$version). \`cmake --preset release && cmake --build --preset release\` builds them linked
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
# Debian's short licence names, and where a Debian system keeps the full texts.
debian_licence() {
  case $1 in
    LGPL-2.1-or-later) echo "LGPL-2.1+|/usr/share/common-licenses/LGPL-2.1" ;;
    "GPL-3.0-or-later WITH GCC-exception-3.1") echo "GPL-3+ with GCC-Runtime-Library exception|/usr/share/common-licenses/GPL-3" ;;
    MIT) echo "Expat|" ;;
    Unicode-3.0) echo "Unicode-3.0|" ;;
    *) echo "$1|" ;;
  esac
}
# The project's own file in two parts: the header with its own Files stanza, and the full text of
# its licence, Expat, which the components under MIT share.
own_head=$(awk -v RS= 'NR <= 2 { print; print "" }' "$here/copyright")
own_licence=$(awk -v RS= 'NR > 2 { print; print "" }' "$here/copyright")
{
  echo "$own_head"
  echo
  while IFS=$'\t' read -r name component_version licence programs source files; do
    IFS='|' read -r short _ <<<"$(debian_licence "$licence")"
    where="usr/bin/*"
    [ "$programs" = all ] || where="usr/bin/$programs"
    from=""
    [ "$source" = - ] || from="; Debian source package ${source%=*} ${source#*=}"
    echo "Files: $where"
    echo "Copyright: the authors of $name; see THIRD-PARTY-NOTICES in this folder"
    echo "License: $short"
    echo "Comment: $name $component_version is built into these programs when they are"
    echo " linked$from."
    echo
  done <<<"$components"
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
