#!/usr/bin/env bash
# Packs a Windows build into its zip and checks it: the three programs, the licence and the text
# on installing them, and both servers of the zip answering a ping under wine.
set -euo pipefail
build_dir=$(realpath "$1")
wine=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cpack --config "$build_dir/CPackConfig.cmake" -G ZIP -B "$scratch/package" >/dev/null)
zip=$(ls "$scratch"/package/*.zip)
(cd "$scratch" && cmake -E tar xf "$zip")
top=$scratch/$(basename "$zip" .zip)
for file in prose-auditor.exe learning-pacer.exe mcp-call.exe LICENSE.txt README.txt; do
  test -f "$top/$file" || { echo "$(basename "$zip") lacks $file"; exit 1; }
done
for server in prose-auditor learning-pacer; do
  reply=$(printf '{"jsonrpc":"2.0","id":1,"method":"ping"}\n' |
    WINEPREFIX=$build_dir/wine-prefix "$wine" "$top/$server.exe")
  [ "$reply" = '{"jsonrpc":"2.0","id":1,"result":{}}' ] || { echo "$server.exe answered: $reply"; exit 1; }
done
echo "$(basename "$zip"): the three programs, LICENSE.txt and README.txt; both servers answer under wine"
