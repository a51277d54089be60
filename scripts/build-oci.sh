#!/usr/bin/env bash
# Builds one OCI image per server with umoci, for amd64 and arm64 under one image index, from the
# static programs: the image holds the program alone, as its entry point, run as user 65534.
# The same programs give the same digests: every time stamp is SOURCE_DATE_EPOCH.
#   usage: build-oci.sh VERSION PROGRAMS-FOLDER OUTPUT-FOLDER
# PROGRAMS-FOLDER holds linux-x64/<server> and linux-arm64/<server>. OUTPUT-FOLDER gets an OCI
# layout per server (<server>/) and an oci-archive tarball of it (<server>.oci.tar).
set -euo pipefail
version=$1 programs=$(realpath "$2") out=$3
epoch=${SOURCE_DATE_EPOCH:-0}
created=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)
mkdir -p "$out"
out=$(realpath "$out")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for server in prose-auditor learning-pacer; do
  layout=$out/$server
  rm -rf "$layout" "$out/$server.oci.tar"
  umoci init --layout "$layout"
  for arch in amd64 arm64; do
    platform=linux-x64; [ $arch = arm64 ] && platform=linux-arm64
    image=$layout:$server-$arch
    umoci new --image "$image"
    rm -rf "$scratch/bundle"
    umoci unpack --image "$image" "$scratch/bundle" >/dev/null
    install -m 0755 "$programs/$platform/$server" "$scratch/bundle/rootfs/$server"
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
  # The two images under one index, tagged with the version, beside the per-architecture tags.
  node "$(dirname "$0")/../packaging/mcp/oci-index.mjs" "$layout" "$server" "$version"
  # The layout as one tarball, every entry in the same order with the same owner and time.
  tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    -C "$layout" -cf "$out/$server.oci.tar" .
done
