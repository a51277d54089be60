#!/bin/bash
# On a Mac, with a Developer ID certificate: signs the universal macOS programs of the release
# files in FOLDER (the macOS tarball's, and the darwin bundles' copies of them) with the hardened
# runtime and a secure timestamp, has Apple's notary service notarize them, and writes the
# tarball, the bundles, their sha256 in server.json, and SHA256SUMS again. A bare program cannot
# carry a stapled ticket (only apps, disk images and installer packages can), so a Mac that runs
# a quarantined program asks Apple's service for its notarization. Signed files hold their
# signing time: they are no longer byte for byte reproducible. Written for the bash 3.2 of macOS.
#   environment: DEVELOPER_ID_CERTIFICATE (a .p12, base64), DEVELOPER_ID_PASSWORD (its password),
#                NOTARY_APPLE_ID, NOTARY_TEAM_ID, NOTARY_PASSWORD (an app-specific password)
#   usage: sign-macos.sh FOLDER
set -euo pipefail
packages=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
release() { jq -r "$@" "$here/packaging/release.json"; }
version=$(release .version)
package=$(release .package)
scratch=$(mktemp -d)
keychain=$scratch/signing.keychain-db
trap 'security delete-keychain "$keychain" 2>/dev/null || true; rm -rf "$scratch"' EXIT

echo "== the Developer ID certificate, in a keychain of this run's own"
printf '%s' "$DEVELOPER_ID_CERTIFICATE" | base64 --decode >"$scratch/certificate.p12"
security create-keychain -p "" "$keychain"
security set-keychain-settings "$keychain"
security unlock-keychain -p "" "$keychain"
security import "$scratch/certificate.p12" -k "$keychain" -P "$DEVELOPER_ID_PASSWORD" -T /usr/bin/codesign
security set-key-partition-list -S apple-tool:,apple: -s -k "" "$keychain" >/dev/null
security list-keychains -d user -s "$keychain" $(security list-keychains -d user | tr -d '"')
identity=$(security find-identity -v -p codesigning "$keychain" | sed -n 's/.*"\(Developer ID Application: .*\)"/\1/p' | head -n 1)
[ -n "$identity" ] || { echo "no Developer ID Application identity in the certificate" >&2; exit 1; }

while read -r universal archive; do
  top=${package}_${version}_$archive
  tar -xzf "$packages/$top.tar.gz" -C "$scratch"
  programs=$(release '.servers[].name, .tools[]')
  echo "== signing the $universal programs as $identity"
  for program in $programs; do
    codesign --force --options runtime --timestamp --keychain "$keychain" --sign "$identity" \
      "$scratch/$top/usr/bin/$program"
    codesign --verify --strict --verbose=2 "$scratch/$top/usr/bin/$program"
  done
  echo "== notarizing them"
  (cd "$scratch/$top/usr/bin" && ditto -c -k --keepParent . "$scratch/notarize.zip")
  xcrun notarytool submit "$scratch/notarize.zip" --apple-id "$NOTARY_APPLE_ID" \
    --team-id "$NOTARY_TEAM_ID" --password "$NOTARY_PASSWORD" --wait
  for program in $programs; do spctl --assess --type execute --verbose "$scratch/$top/usr/bin/$program" || true; done
  echo "== the tarball and the bundles written again with the signed programs"
  (cd "$scratch" && COPYFILE_DISABLE=1 tar --uid 0 --gid 0 -czf "$packages/$top.tar.gz" "$top")
  for server in $(release '.servers[].name'); do
    bundle=$packages/mcpb/$server-$universal.mcpb
    [ -f "$bundle" ] || continue
    mkdir -p "$scratch/bundle/server"
    cp "$scratch/$top/usr/bin/$server" "$scratch/bundle/server/$server"
    (cd "$scratch/bundle" && zip -q -X "$bundle" "server/$server")
    sum=$(shasum -a 256 "$bundle" | cut -d' ' -f1)
    json=$packages/server-json/$server.json
    jq --arg file "$server-$universal.mcpb" --arg sum "$sum" \
      '(.packages[] | select(.registryType == "mcpb" and (.identifier | endswith("/" + $file))) | .fileSha256) = $sum' \
      "$json" >"$scratch/server.json" && mv "$scratch/server.json" "$json"
    rm -rf "$scratch/bundle"
  done
done < <(release '.universal[] | "\(.name) \(.archive)"')
(cd "$packages" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs shasum -a 256 >SHA256SUMS)
echo "signed and notarized; SHA256SUMS written again"
