#!/usr/bin/env bash
# Builds one OCI image per server with umoci, for amd64 and arm64 under one image index, from the
# static programs: the image holds the program, as its entry point, run as user 65534, with the
# licence and the notices of what it contains. The same programs give the same digests: every
# time stamp is SOURCE_DATE_EPOCH.
#   usage: build-oci.sh VERSION STAGING-FOLDER OUTPUT-FOLDER
# STAGING-FOLDER holds programs/linux-x64/<server>, programs/linux-arm64/<server> and
# notices/linux-{x64,arm64}/THIRD-PARTY-NOTICES, and gets an OCI layout per server in oci/<server>/;
# OUTPUT-FOLDER gets each layout as an oci-archive tarball (<server>.oci.tar) whose index names
# only the image index, by its full reference, so that `podman load` takes it as one image.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
version=$1 staging=$(realpath "$2") out=$3
programs=$staging/programs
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
  for arch in amd64 arm64; do
    platform=linux-x64; [ $arch = arm64 ] && platform=linux-arm64
    image=$layout:$server-$arch
    umoci new --image "$image"
    rm -rf "$scratch/bundle"
    umoci unpack --image "$image" "$scratch/bundle" >/dev/null
    install -m 0755 "$programs/$platform/$server" "$scratch/bundle/rootfs/$server"
    install -m 0644 "$(dirname "$0")/../LICENSE" "$staging/notices/$platform/THIRD-PARTY-NOTICES" \
      "$scratch/bundle/rootfs/"
    find "$scratch/bundle/rootfs" -exec touch -h -d "@$epoch" {} +
    umoci repack --image "$image" --history.created "$created" \
      --history.created_by "scripts/build-oci.sh" "$scratch/bundle"
    umoci config --image "$image" --architecture "$arch" --os linux --created "$created" \
      --history.created "$created" --history.created_by "scripts/build-oci.sh" \
      --config.entrypoint "/$server" --config.user 65534:65534 \
      --config.label "org.opencontainers.image.title=$server" \
      --config.label "org.opencontainers.image.version=$version" \
      --config.label "org.opencontainers.image.description=MCP tool server over stdio (quillfen-mcp-plugins)" \
      --config.label "org.opencontainers.image.licenses=MIT" \
      --config.label "org.opencontainers.image.vendor=Quillfen plugin maintainers" \
      --config.label "org.opencontainers.image.source=https://quillfen.invalid/plugins" \
      --config.label "io.modelcontextprotocol.server.name=invalid.quillfen/$server"
  done
  umoci gc --layout "$layout"
  # The two images under one index, the only image the layout names.
  node "$(dirname "$0")/../packaging/mcp/oci-index.mjs" "$layout" "$server" "$version" \
    "ghcr.io/quillfen/$server:$version"
  # The layout as one tarball, every entry in the same order with the same owner and time.
  tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    -C "$layout" -cf "$out/$server.oci.tar" .
done
