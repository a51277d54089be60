# Reading the release table (packaging/release.json) from shell, sourced by the scripts: what is
# released is written there once, and every script asks it with jq.

kReleaseTable=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/release.json

# Prints what the jq FILTER gives of the table, strings raw, one a line; jq options may come
# before it (--arg NAME VALUE, say).
#   usage: release [JQ-OPTION...] FILTER
release() { jq -r "$@" "$kReleaseTable"; }
