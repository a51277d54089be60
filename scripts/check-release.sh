#!/usr/bin/env bash
# Checks the release files that scripts/package.sh made in build/packages/, for the platforms of
# the release table:
#   - the Debian packages: lintian prints nothing, not even a warning, Built-Using names the
#     statically linked parts, and the copyright gives each program the licences of all it holds;
#   - the Linux programs are hardened (full RELRO; the stack protector, stack-clash and
#     control-flow protection in every unit of the project's sources);
#   - the servers of the Linux tarballs (arm64 under qemu) and of the zip (under wine) answer;
#   - every package of a platform (the wheels too) holds the same stripped program bytes as its Debian package
#     (Linux), its zip (Windows) or its tarball (macOS, whose npm packages hold the slices), and
#     the licence and the notices of what the program contains;
#   - the debug archive holds each program's debug file and the notices of its platform, and each
#     Linux and Windows program's debug link names it with its checksum;
#   - SHA256SUMS holds every file; the SPDX document passes its check, and fails it once a sum in
#     it is changed;
#   - `npm publish --dry-run` takes every npm tarball;
#   - every bundle is unsigned and its information reads; one signed by `mcpb sign` with a
#     throwaway self-signed certificate carries a signature of its bytes by that certificate, and
#     a bundle changed after signing does not. `mcpb verify` 2.1.2 reports every bundle unsigned
#     (its PKCS#7 library has no verification: modelcontextprotocol/mcpb issues 21 and 276), so
#     the signature is checked with `openssl cms -verify`, and what mcpb verify says is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
start_release_check
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
package=$(release .package)
scope=$(release '.npmScope | ltrimstr("@")')
# The Debian platforms, a line each: name, archive name, Debian architecture, notices kind, runner.
debian_platforms=$(release '.platforms[] | select(.debian) | "\(.name) \(.archive) \(.debian) \(.notices) \(.run | join(" "))"')

# Extracts FILE of a package to standard output, whatever kind of archive the package is.
extract() {  # extract PACKAGE FILE
  case $1 in
    *.deb) dpkg-deb --fsys-tarfile "$1" | tar -xO "./$2" ;;
    *.tar.gz | *.tgz) tar -xzOf "$1" "$2" ;;
    *.zip | *.mcpb | *.whl) unzip_one "$1" "$2" ;;
  esac
}
unzip_one() {
  local dir
  dir=$(mktemp -d -p "$scratch")
  (cd "$dir" && cmake -E tar xf "$1" "$2") && cat "$dir/$2"
}
same_bytes() {  # same_bytes WANT-FILE WHAT PACKAGE FILE
  local got
  got=$(extract "$3" "$4" | sha256sum | cut -d' ' -f1) || { fail "$2: cannot read $4 of $3"; return; }
  [ "$got" = "$(sha256sum <"$1" | cut -d' ' -f1)" ] || fail "$2: $4 of $(basename "$3") differs"
}

echo "== Debian packages: lintian, Built-Using and the copyright"
while read -r platform archive arch notices _; do
  deb=$packages/${package}_${version}_$archive.deb
  tags=$(lintian --fail-on error,warning "$deb" 2>"$scratch/lintian.err") ||
    fail "lintian $deb: $tags $(cat "$scratch/lintian.err")"
  [ -z "$tags" ] || fail "lintian $(basename "$deb"): $tags"
  built_using=$(dpkg-deb -f "$deb" Built-Using)
  [[ "$built_using" == *"(= "* && "$built_using" == *gcc-12* ]] ||
    fail "$(basename "$deb"): Built-Using is '$built_using'"
  extract "$deb" usr/share/doc/$package/copyright >"$scratch/copyright"
  node packaging/check-copyright.mjs "$scratch/copyright" "$notices" || fail "$(basename "$deb"): its copyright"
  echo "$(basename "$deb"): lintian clean; Built-Using: $built_using"
done <<<"$debian_platforms"

# A server's wheel for a platform, and the folder in it that pip puts on PATH.
wheel_of() {  # wheel_of SERVER PLATFORM
  echo "$packages/wheels/${1//-/_}-$version-py3-none-$(release --arg p "$2" '.platforms[] | select(.name == $p) | .wheel | join(".")').whl"
}
wheel_data() { echo "${1//-/_}-$version.data/scripts"; }

echo "== the same program in every package, with the licence and the notices"
image_program() {  # image_program SERVER ARCHITECTURE: the program of the image, to standard output
  local layout=$scratch/oci-$1
  [ -d "$layout" ] || { mkdir -p "$layout" && tar -xf "$packages/oci/$1.oci.tar" -C "$layout"; }
  tar -xzOf "$(node packaging/mcp/oci-layout.mjs "$layout" "$2")" "$1"
}
while read -r platform archive arch notices _; do
  deb=$packages/${package}_${version}_$archive.deb
  tarball=$packages/${package}_${version}_$archive.tar.gz
  top=${package}_${version}_$archive
  for program in "${kPrograms[@]}"; do
    extract "$deb" "usr/bin/$program" >"$scratch/want"
    same_bytes "$scratch/want" "$platform $program" "$tarball" "$top/usr/bin/$program"
  done
  for server in "${kServers[@]}"; do
    extract "$deb" "usr/bin/$server" >"$scratch/want"
    same_bytes "$scratch/want" "$platform $server" "$packages/npm/$scope-$server-$platform-$version.tgz" \
      "package/$server"
    same_bytes "$scratch/want" "$platform $server" "$packages/mcpb/$server-$platform.mcpb" "server/$server"
    image_program "$server" "$arch" | cmp -s - "$scratch/want" || fail "$platform $server: the image's program differs"
    same_bytes "$scratch/want" "$platform $server" "$(wheel_of "$server" "$platform")" \
      "$(wheel_data "$server")/$server"
    for where in "$packages/npm/$scope-$server-$platform-$version.tgz:package/THIRD-PARTY-NOTICES" \
                 "$packages/mcpb/$server-$platform.mcpb:THIRD-PARTY-NOTICES" \
                 "$deb:usr/share/doc/$package/THIRD-PARTY-NOTICES" \
                 "$tarball:$top/usr/share/doc/$package/THIRD-PARTY-NOTICES" \
                 "$packages/${package}_${version}_debug.tar.gz:$platform/THIRD-PARTY-NOTICES"; do
      extract "${where%%:*}" "${where#*:}" >"$scratch/notices" || true
      grep -q "^Third-party notices: $package $version for $notices\$" "$scratch/notices" ||
        fail "no notices for $notices in ${where##*/}"
      # Where the GNU C Library is linked in, its source is named and offered.
      if grep -q "GNU C Library" "$scratch/notices"; then
        grep -q "^Written offer: " "$scratch/notices" && grep -q "apt-get source" "$scratch/notices" ||
          fail "${where##*/}: the GNU C Library's source is neither named nor offered"
      fi
    done
  done
  # The hardening of the programs, read from the programs and their debug files.
  mkdir -p "$scratch/hardening/$platform"
  for program in "${kPrograms[@]}"; do
    cp "build/staging/programs/$platform/$program" "build/staging/debug/$platform/$program.debug" \
      "$scratch/hardening/$platform/"
  done
  bash scripts/check-hardening.sh "${kPrograms[@]/#/$scratch/hardening/$platform/}" ||
    fail "the $platform programs are not hardened"
done <<<"$debian_platforms"
# The zips (the platforms with an archive and no Debian package).
while read -r platform archive notices suffix; do
  zip=$packages/${package}_${version}_$archive.zip
  wtop=${package}_${version}_$archive
  for server in "${kServers[@]}"; do
    extract "$zip" "$wtop/$server$suffix" >"$scratch/want"
    same_bytes "$scratch/want" "$platform $server" "$packages/npm/$scope-$server-$platform-$version.tgz" \
      "package/$server$suffix"
    same_bytes "$scratch/want" "$platform $server" "$packages/mcpb/$server-$platform.mcpb" "server/$server$suffix"
    same_bytes "$scratch/want" "$platform $server" "$(wheel_of "$server" "$platform")" \
      "$(wheel_data "$server")/$server$suffix"
  done
  extract "$zip" "$wtop/THIRD-PARTY-NOTICES.txt" >"$scratch/notices" || true
  grep -q "for $notices\$" "$scratch/notices" || fail "no notices in $(basename "$zip")"
done < <(release '.platforms[] | select(.archive and (.debian | not)) | "\(.name) \(.archive) \(.notices) \(.suffix)"')
# The universal programs' tarballs, and their slices in the npm packages.
while read -r name archive notices; do
  mac=$packages/${package}_${version}_$archive.tar.gz
  [ -f "$mac" ] || continue
  mtop=${package}_${version}_$archive
  for server in "${kServers[@]}"; do
    extract "$mac" "$mtop/usr/bin/$server" >"$scratch/want"
    same_bytes "$scratch/want" "$name $server" "$packages/mcpb/$server-$name.mcpb" "server/$server"
    while read -r platform slice; do
      llvm-lipo-14 -thin "$slice" "$scratch/want" -output "$scratch/slice"
      same_bytes "$scratch/slice" "$platform $server" \
        "$packages/npm/$scope-$server-$platform-$version.tgz" "package/$server"
      same_bytes "$scratch/slice" "$platform $server" "$(wheel_of "$server" "$platform")" \
        "$(wheel_data "$server")/$server"
    done < <(release --arg u "$name" '.platforms[] | select(.universal == $u) | "\(.name) \(.slice)"')
  done
  extract "$mac" "$mtop/usr/share/doc/$package/THIRD-PARTY-NOTICES" >"$scratch/notices" || true
  grep -q "for $notices\$" "$scratch/notices" || fail "no notices in $(basename "$mac")"
done < <(release '.universal[] | "\(.name) \(.archive) \(.notices)"')

echo "== the servers of the tarballs and the zip answer"
while read -r platform archive _ _ runner; do
  mkdir -p "$scratch/$platform"
  tar -xzf "$packages/${package}_${version}_$archive.tar.gz" -C "$scratch/$platform"
  for server in "${kServers[@]}"; do
    # shellcheck disable=SC2086  # the runner is a command or nothing
    answers_ping $runner "$scratch/$platform/${package}_${version}_$archive/usr/bin/$server" ||
      fail "$platform $server of the tarball does not answer"
  done
done <<<"$debian_platforms"
while read -r platform archive suffix; do
  mkdir -p "$scratch/$platform"
  (cd "$scratch/$platform" && cmake -E tar xf "$packages/${package}_${version}_$archive.zip")
  for server in "${kServers[@]}"; do
    WINEPREFIX=$PWD/build/release-windows/wine-prefix answers_ping cmake/wine.sh \
      "$scratch/$platform/${package}_${version}_$archive/$server$suffix" ||
      fail "$platform $server of the zip does not answer under wine"
  done
done < <(release '.platforms[] | select(.run == ["wine"]) | "\(.name) \(.archive) \(.suffix)"')

echo "== the debug files"
debug=$packages/${package}_${version}_debug.tar.gz
mkdir -p "$scratch/debug"
tar -xzf "$debug" -C "$scratch/debug"
# A GNU debug link: the debug file's name, padded with zeros to four bytes, and its CRC-32.
check_debug_link() {  # check_debug_link OBJCOPY PROGRAM DEBUG-FILE
  "$1" --dump-section .gnu_debuglink="$scratch/link" "$2" "$scratch/copy" 2>/dev/null ||
    { fail "$2: no debug link"; return; }
  python3 - "$scratch/link" "$3" <<'PYTHON' || fail "$2: its debug link does not name $(basename "$3") with its checksum"
import sys, zlib, os
link = open(sys.argv[1], 'rb').read()
name, crc = link[:link.index(b'\0')], int.from_bytes(link[-4:], 'little')
sys.exit(0 if name == os.path.basename(sys.argv[2]).encode() and crc == zlib.crc32(open(sys.argv[2], 'rb').read()) else 1)
PYTHON
}
[ -f "$scratch/debug/LICENSE" ] || fail "the debug archive has no LICENSE"
# Each platform's debug files; those with an objcopy (ELF and PE) are named by a debug link, the
# Mach-O ones by their UUID.
while read -r platform objcopy suffix; do
  [ -d "build/staging/programs/$platform" ] || continue
  for program in "${kPrograms[@]}"; do
    file=$scratch/debug/$platform/$program$suffix.debug
    [ -s "$file" ] || { fail "no debug file $platform/$program$suffix.debug"; continue; }
    [ "$objcopy" = - ] || check_debug_link "$objcopy" "build/staging/programs/$platform/$program$suffix" "$file"
  done
done < <(release '.platforms[] | "\(.name) \(.objcopy // "-") \(.suffix)"')

echo "== SHA256SUMS and the bill of materials"
(cd "$packages" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"
listed=$(cut -d' ' -f3 "$packages/SHA256SUMS" | LC_ALL=C sort)
present=$(cd "$packages" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS does not list exactly the release files"
spdx=$packages/${package}_$version.spdx.json
node packaging/check-spdx.mjs "$spdx" "$packages" || fail "the SPDX document does not pass its check"
mkdir -p "$scratch/changed"
node -e '
  const fs = require("fs"), [from, to] = process.argv.slice(1), doc = JSON.parse(fs.readFileSync(from));
  const sum = doc.files[0].checksums.find((c) => c.algorithm === "SHA256");
  sum.checksumValue = sum.checksumValue.replace(/^./, (c) => (c === "0" ? "1" : "0"));
  fs.writeFileSync(to, JSON.stringify(doc));' "$spdx" "$scratch/changed/$(basename "$spdx")"
if changed=$(node packaging/check-spdx.mjs "$scratch/changed/$(basename "$spdx")" "$packages"); then
  fail "the SPDX check passes a document whose sum was changed"
elif ! grep -q "its SHA256 differs" <<<"$changed"; then
  fail "the SPDX check fails a changed sum for another reason: $changed"
fi

echo "== npm publish --dry-run of every tarball"
for tarball in "$packages"/npm/*.tgz; do
  out=$(npm publish --dry-run --offline "$tarball" 2>&1) || fail "npm publish --dry-run $(basename "$tarball"): $out"
done

echo "== the bundles: unsigned, their information, and signing with a throwaway certificate"
mcpb=packaging/mcp/node_modules/.bin/mcpb
for bundle in "$packages"/mcpb/*.mcpb; do
  $mcpb info "$bundle" >/dev/null || fail "mcpb info $(basename "$bundle")"
  verified=$($mcpb verify "$bundle" 2>&1) && fail "$(basename "$bundle") is signed: $verified"
done
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=quillfen-mcp-plugins test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null
# Whether BUNDLE carries mcpb's signature block (MCPB_SIG_V1, a length, PKCS#7 DER, MCPB_SIG_END)
# with a detached signature of the bytes before it, made by CERTIFICATE.
signed_by() {  # signed_by BUNDLE CERTIFICATE
  python3 - "$1" "$scratch/content" "$scratch/signature" <<'PYTHON' || return 1
import sys
data = open(sys.argv[1], 'rb').read()
head = data.rfind(b'MCPB_SIG_V1')
if head < 0 or not data.endswith(b'MCPB_SIG_END'): sys.exit(1)
length = int.from_bytes(data[head + 11:head + 15], 'little')
open(sys.argv[2], 'wb').write(data[:head])
open(sys.argv[3], 'wb').write(data[head + 15:head + 15 + length])
PYTHON
  openssl cms -verify -binary -inform DER -in "$scratch/signature" -content "$scratch/content" \
    -CAfile "$2" -purpose any -out /dev/null 2>/dev/null
}
cp "$packages/mcpb/prose-auditor-linux-x64.mcpb" "$scratch/signed.mcpb"
$mcpb sign --cert "$scratch/cert.pem" --key "$scratch/key.pem" "$scratch/signed.mcpb" >/dev/null
signed_by "$scratch/signed.mcpb" "$scratch/cert.pem" || fail "a bundle signed by mcpb sign carries no valid signature"
cmp -s "$scratch/content" "$packages/mcpb/prose-auditor-linux-x64.mcpb" || fail "signing changed the bundle's bytes"
$mcpb info "$scratch/signed.mcpb" >/dev/null || fail "mcpb info of the signed bundle"
cp "$scratch/signed.mcpb" "$scratch/changed.mcpb"
printf 'x' | dd of="$scratch/changed.mcpb" bs=1 seek=100 conv=notrunc status=none
signed_by "$scratch/changed.mcpb" "$scratch/cert.pem" && fail "a bundle changed after signing passes as signed"
echo "signed with a throwaway certificate: the signature holds, and fails once the bundle changes;" \
  "mcpb verify says: $($mcpb verify "$scratch/signed.mcpb" 2>&1 | tail -n 1)"

if ((failed)); then
  echo "the release files have faults (above)"
  exit 1
fi
echo "the release files hold"
