#!/usr/bin/env bash
# Runs one libFuzzer target for FUZZ_SECONDS (default 30) on a corpus kept in the build tree,
# seeded with the request lines of the transcripts given after the corpus directory.
# Usage: run-fuzzer.sh FUZZER CORPUS_DIR TRANSCRIPT...
set -euo pipefail
fuzzer=$1 corpus=$2
shift 2
seconds=${FUZZ_SECONDS:-30}
seeds="$corpus.seeds"
mkdir -p "$corpus" "$seeds"
n=0
for transcript in "$@"; do
  while IFS= read -r line; do
    case "$line" in
      "> "*) n=$((n + 1)); printf '%s\n' "${line#> }" > "$seeds/line-$n" ;;
    esac
  done < "$transcript"
  # The whole session as one input, for the loop target.
  sed -n 's/^> //p' "$transcript" > "$seeds/session-$(basename "$transcript")"
done
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$corpus-" "$corpus" "$seeds"
