#!/usr/bin/env bash
# Builds one OCI image per server with umoci, for the Linux platforms of the release table (those
# with an `oci` architecture) under one image index, from the static programs: the image holds
# the program, as its entry point, run as user 65534, with the licence and the notices of what it
# contains. The same programs give the same digests: every time stamp is SOURCE_DATE_EPOCH, every
# entry owned by root with a mode from its kind.
#   usage: build-oci.sh STAGING-FOLDER OUTPUT-FOLDER
# STAGING-FOLDER holds programs/<platform>/<server> and notices/<platform>/THIRD-PARTY-NOTICES,
# and gets an OCI layout per server in oci/<server>/; OUTPUT-FOLDER gets each layout as an
# oci-archive tarball (<server>.oci.tar) whose index names only the image index, by its full
# reference, so that `podman load` takes it as one image.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
staging=$(realpath "$1") out=$2
programs=$staging/programs
version=$(release .version)
repository=$(release .imageRepository)
homepage=$(release .homepage)
namespace=$(release .registryNamespace)
package=$(release .package)
epoch=${SOURCE_DATE_EPOCH:-0}
created=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)
mkdir -p "$out"
out=$(realpath "$out")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for server in "${kServers[@]}"; do
  layout=$staging/oci/$server
  mkdir -p "$staging/oci"
  rm -rf "$layout" "$out/$server.oci.tar"
  umoci init --layout "$layout"
  while read -r platform arch; do
    image=$layout:$server-$arch
    umoci new --image "$image"
    rm -rf "$scratch/bundle"
    umoci unpack --image "$image" "$scratch/bundle" >/dev/null
    install -m 0755 "$programs/$platform/$server" "$scratch/bundle/rootfs/$server"
    install -m 0644 "$(dirname "$0")/../LICENSE" "$staging/notices/$platform/THIRD-PARTY-NOTICES" \
      "$scratch/bundle/rootfs/"
    chmod 0755 "$scratch/bundle/rootfs"
    find "$scratch/bundle/rootfs" -exec touch -h -d "@$epoch" {} +
    umoci repack --image "$image" --history.created "$created" \
      --history.created_by "scripts/build-oci.sh" "$scratch/bundle"
    umoci config --image "$image" --architecture "$arch" --os linux --created "$created" \
      --history.created "$created" --history.created_by "scripts/build-oci.sh" \
      --config.entrypoint "/$server" --config.user 65534:65534 \
      --config.label "org.opencontainers.image.title=$server" \
      --config.label "org.opencontainers.image.version=$version" \
      --config.label "org.opencontainers.image.description=MCP tool server over stdio ($package)" \
      --config.label "org.opencontainers.image.licenses=MIT" \
      --config.label "org.opencontainers.image.vendor=$(release .maintainer.name)" \
      --config.label "org.opencontainers.image.source=$homepage" \
      --config.label "io.modelcontextprotocol.server.name=$namespace/$server"
  done < <(release '.platforms[] | select(.oci) | "\(.name) \(.oci)"')
  umoci gc --layout "$layout"
  # The images under one index, the only image the layout names.
  node "$(dirname "$0")/../packaging/mcp/oci-index.mjs" "$layout" "$server" "$version" \
    "$repository/$server:$version"
  # The layout as one tarball, every entry in the same order with the same owner, mode and time.
  reproducible_tar "$layout" . >"$out/$server.oci.tar"
done
