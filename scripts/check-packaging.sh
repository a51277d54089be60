#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds its Debian package; checks that both hold
# the three programs and that an installed server answers.
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
for program in prose-auditor learning-pacer mcp-call; do
  test -x "$scratch/prefix/bin/$program" || { echo "not installed: $program"; exit 1; }
done
reply=$(printf '{"jsonrpc":"2.0","id":1,"method":"ping"}\n' | "$scratch/prefix/bin/prose-auditor")
test "$reply" = '{"jsonrpc":"2.0","id":1,"result":{}}' || { echo "installed server answered: $reply"; exit 1; }

(cd "$scratch" && cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for program in prose-auditor learning-pacer mcp-call; do
  grep -q "/usr/bin/$program\$" <<<"$contents" || { echo "$deb lacks $program"; exit 1; }
done
echo "installed and packaged: $(basename "$deb")"
