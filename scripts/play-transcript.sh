#!/usr/bin/env bash
# Plays a server's session transcript through a command that runs the server, and exits 0 when
# its replies are the transcript's, byte for byte.
# usage: scripts/play-transcript.sh SERVER COMMAND...   (SERVER: prose-auditor or learning-pacer)
set -euo pipefail
transcript="$(dirname "$0")/../backend/extensions/community/plugins/$1/testdata/session.transcript"
shift
got=$(mktemp)
trap 'rm -f "$got"' EXIT
grep '^> ' "$transcript" | cut -c3- | "$@" >"$got"
grep '^< ' "$transcript" | cut -c3- | cmp -s - "$got"
