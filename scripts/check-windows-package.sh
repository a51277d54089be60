#!/usr/bin/env bash
# Packs a Windows build into its zip and checks it: the three programs, the licences and the text
# on installing them, and both servers of the zip answering a ping under wine.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build_dir=$(realpath "$1")
wine=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cpack --config "$build_dir/CPackConfig.cmake" -G ZIP -B "$scratch/package" >/dev/null)
zip=$(ls "$scratch"/package/*.zip)
(cd "$scratch" && cmake -E tar xf "$zip")
top=$scratch/$(basename "$zip" .zip)
for file in "${kPrograms[@]/%/.exe}" LICENSE.txt THIRD-PARTY-NOTICES.txt README.txt; do
  test -f "$top/$file" || { echo "$(basename "$zip") lacks $file"; exit 1; }
done
for server in "${kServers[@]}"; do
  WINEPREFIX=$build_dir/wine-prefix answers_ping "$wine" "$top/$server.exe" ||
    { echo "$server.exe does not answer a ping"; exit 1; }
done
echo "$(basename "$zip"): the three programs, the licences and README.txt; both servers answer under wine"
