#!/usr/bin/env bash
# Builds every release file into build/packages/, and nothing else there: for amd64 and arm64 a
# Debian package and a tarball, for Windows x86-64 a zip, for macOS a tarball of universal
# programs, the OCI images, the npm packages, the MCP bundles and server.json, the debug files of
# every program, SHA256SUMS and an SPDX bill of materials. Every package holds the same stripped
# program of its platform and the notices of what it contains; every time stamp is the last
# commit's, so the same commit gives the same bytes. What is put together on the way stays in
# build/staging/. scripts/check-release.sh and scripts/check-mcp-packages.sh check the result.
#   usage: package.sh [--sign CERTIFICATE KEY]   (PEM files: the MCP bundles are signed with them)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
if [ "${1:-}" = --sign ]; then
  [ $# = 3 ] || { echo "usage: package.sh [--sign CERTIFICATE KEY]" >&2; exit 2; }
  MCPB_CERTIFICATE=$(realpath "$2") MCPB_KEY=$(realpath "$3")
  export MCPB_CERTIFICATE MCPB_KEY
fi
ensure_packages scripts/packages/programs.txt scripts/packages/tests.txt scripts/packages/windows.txt \
  scripts/packages/node.txt scripts/packages/containers.txt scripts/packages/macos.txt \
  scripts/packages/release.txt
ensure_node
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
export SOURCE_DATE_EPOCH
# Nothing of the build machine's settings reaches the files: times in UTC (a zip's are local
# times), one locale's order and messages, modes made from the files' kind in every archive.
export TZ=UTC LC_ALL=C.UTF-8
umask 022
out=build/packages staging=build/staging
rm -rf "$out" "$staging"
mkdir -p "$out" "$staging"/{programs,debug,notices}
# The commit the release files are made from, for scripts/check-reproducible.sh.
git rev-parse HEAD 2>/dev/null >"$staging/commit" || echo unknown >"$staging/commit"
version=$(release .version)
package=$(release .package)

# The platforms with CPack packages (those the release table gives an archive name): their
# programs built and packed by the preset's workflow, package-<platform>. The Debian packages
# name what is linked into their programs (Built-Using).
while read -r platform preset archive debian notices; do
  drop_stale_build "$preset"
  echo "== $platform: build and package (log: build/package-$platform.log)"
  if ! cmake --workflow --preset "package-$platform" >"build/package-$platform.log" 2>&1; then
    cat "build/package-$platform.log" >&2
    exit 1
  fi
  if [ "$debian" != - ]; then
    cp "build/$preset/${package}_${version}_$archive".{deb,tar.gz} "$out/"
    bash packaging/finish-deb.sh "$out/${package}_${version}_$archive.deb" "$notices"
  else
    cp "build/$preset/${package}_${version}_$archive.zip" "$out/"
  fi
done < <(release '.platforms[] | select(.archive) | "\(.name) \(.preset) \(.archive) \(.debian // "-") \(.notices)"')

# The macOS programs, thin and universal (scripts/build-macos.sh checks them).
bash scripts/build-macos.sh

# Each platform's stripped programs, their debug files and their notices, for the packages below.
echo "== the programs of every platform, their debug files and notices"
while read -r platform preset suffix; do
  [ -f "build/$preset/THIRD-PARTY-NOTICES" ] || continue  # the macOS ones where zig does not run
  mkdir -p "$staging/programs/$platform" "$staging/debug/$platform" "$staging/notices/$platform"
  for program in "${kPrograms[@]}"; do
    file=$(built_program "$preset" "$program" "$suffix")
    cp "$file" "$staging/programs/$platform/"
    cp "$file.debug" "$staging/debug/$platform/"
  done
  cp "build/$preset/THIRD-PARTY-NOTICES" "$staging/notices/$platform/"
done < <(release '.platforms[] | "\(.name) \(.preset) \(.suffix)"')
# The universal programs (build/macos-universal), laid out as in the Linux tarballs, so that the
# same command installs them; their slices' notices are the same, which is theirs.
while read -r name archive slice_preset; do
  [ -d build/macos-universal ] || continue
  mkdir -p "$staging/programs/$name-universal" "$staging/notices/$name"
  cp build/macos-universal/* "$staging/programs/$name-universal/"
  cp "build/$slice_preset/THIRD-PARTY-NOTICES" "$staging/notices/$name/"
  top=${package}_${version}_$archive
  cmake --install "build/$slice_preset" --prefix "$staging/$top/usr" >/dev/null
  cp "$staging/programs/$name-universal/"* "$staging/$top/usr/bin/"
  reproducible_tar "$staging" "$top" | gzip -9n >"$out/$top.tar.gz"
done < <(release '.universal[] as $u | "\($u.name) \($u.archive) \([.platforms[] | select(.universal == $u.name)][0].preset)"')

echo "== the debug files of every program, with the notices of what they hold"
# The debug data covers the same third-party code as the programs do.
for platform in $(ls "$staging/debug"); do
  cp "$staging/notices/$platform/THIRD-PARTY-NOTICES" "$staging/debug/$platform/"
done
cp LICENSE "$staging/debug/"
(cd "$staging/debug" && reproducible_tar . $(ls) | gzip -9n) >"$out/${package}_${version}_debug.tar.gz"

echo "== OCI images (umoci), version $version"
bash scripts/build-oci.sh "$staging" "$out/oci"
npm_ci_once packaging/mcp
echo "== npm packages, MCP bundles and server.json"
node packaging/mcp/make-packages.mjs "$staging" "$out"

echo "== the bill of materials and the checksums"
node packaging/make-release-manifest.mjs "$staging" "$out"
(cd "$out" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
  xargs sha256sum >SHA256SUMS)
(cd "$out" && find . -type f | LC_ALL=C sort | xargs ls -l)
