#!/usr/bin/env bash
# Runs one libFuzzer target for FUZZ_SECONDS (default 30) on a corpus kept in the build tree,
# seeded with the request lines of the transcripts given after the corpus directory (written out
# by the transcript_seeds tool, which reads transcripts as the tests do).
# Usage: run-fuzzer.sh FUZZER TRANSCRIPT_SEEDS CORPUS_DIR TRANSCRIPT...
set -euo pipefail
fuzzer=$1 transcript_seeds=$2 corpus=$3
shift 3
seconds=${FUZZ_SECONDS:-30}
seeds="$corpus.seeds"
mkdir -p "$corpus" "$seeds"
"$transcript_seeds" "$seeds" "$@"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$corpus-" "$corpus" "$seeds"
