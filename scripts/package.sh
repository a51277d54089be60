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
out=build/packages staging=build/staging
rm -rf "$out" "$staging"
mkdir -p "$out" "$staging"/{programs,debug,notices}
# The commit the release files are made from, for scripts/check-reproducible.sh.
git rev-parse HEAD 2>/dev/null >"$staging/commit" || echo unknown >"$staging/commit"

# The Linux and Windows programs and their CPack packages; the Debian packages name what is linked
# into their programs (Built-Using).
declare -A kReleasePreset=([amd64]=release [arm64]=release-arm64 [windows]=release-windows)
for arch in amd64 arm64 windows; do
  drop_stale_build "${kReleasePreset[$arch]}"
  echo "== $arch: build and package (log: build/package-$arch.log)"
  if ! cmake --workflow --preset package-$arch >"build/package-$arch.log" 2>&1; then
    cat "build/package-$arch.log" >&2
    exit 1
  fi
done
version=$(cat build/release/version.txt)
for arch in amd64 arm64; do
  cp "build/${kReleasePreset[$arch]}/quillfen-mcp-plugins_${version}_$arch".{deb,tar.gz} "$out/"
  bash packaging/finish-deb.sh "$out/quillfen-mcp-plugins_${version}_$arch.deb" linux-$arch
done
cp "build/release-windows/quillfen-mcp-plugins_${version}_windows-x64.zip" "$out/"

# The macOS programs, thin and universal (scripts/build-macos.sh checks them).
bash scripts/build-macos.sh

# Each platform's stripped programs, their debug files and their notices, for the packages below.
plugins=backend/extensions/community/plugins
stage_platform() {  # stage_platform PLATFORM BUILD-FOLDER SUFFIX
  mkdir -p "$staging/programs/$1" "$staging/debug/$1" "$staging/notices/$1"
  for program in $plugins/prose-auditor/prose-auditor $plugins/learning-pacer/learning-pacer \
                 tools/mcp-call/mcp-call; do
    cp "$2/$program$3" "$staging/programs/$1/"
    cp "$2/$program$3.debug" "$staging/debug/$1/"
  done
  cp "$2/THIRD-PARTY-NOTICES" "$staging/notices/$1/"
}
stage_platform linux-x64 build/release ""
stage_platform linux-arm64 build/release-arm64 ""
stage_platform win32-x64 build/release-windows .exe
if [ -d build/macos-universal ]; then
  # The two slices' notices are the same: one is the universal program's.
  stage_platform darwin-x64 build/macos-x64 ""
  stage_platform darwin-arm64 build/macos-arm64 ""
  mkdir -p "$staging/programs/darwin-universal" "$staging/notices/darwin"
  cp build/macos-universal/* "$staging/programs/darwin-universal/"
  cp "$staging/notices/darwin-x64/THIRD-PARTY-NOTICES" "$staging/notices/darwin/"
  # The universal programs laid out as in the Linux tarballs, so that the same command installs
  # them.
  name=quillfen-mcp-plugins_${version}_macos-universal
  cmake --install build/macos-x64 --prefix "$staging/$name/usr" >/dev/null
  cp "$staging/programs/darwin-universal/"* "$staging/$name/usr/bin/"
  reproducible_tar "$staging" "$name" | gzip -9n >"$out/$name.tar.gz"
fi

echo "== the debug files of every program"
(cd "$staging/debug" && reproducible_tar . $(ls) | gzip -9n) \
  >"$out/quillfen-mcp-plugins_${version}_debug.tar.gz"

echo "== OCI images (umoci), version $version"
bash scripts/build-oci.sh "$version" "$staging" "$out/oci"
npm_ci_once packaging/mcp
echo "== npm packages, MCP bundles and server.json"
node packaging/mcp/make-packages.mjs "$version" "$staging" "$out"

echo "== the bill of materials and the checksums"
node packaging/make-release-manifest.mjs "$version" "$staging" "$out"
(cd "$out" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
  xargs sha256sum >SHA256SUMS)
(cd "$out" && find . -type f | LC_ALL=C sort | xargs ls -l)
