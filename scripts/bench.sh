#!/usr/bin/env bash
# Builds the release programs with the benchmarks (the check preset) and runs them: the
# microbenchmarks of the hot paths, then the whole-process benchmark of both servers against the
# floor program.
# ROUNDS sets the rounds of the process benchmark (default 7); it runs on one processor, the last
# one unless BENCH_CPU names another. Arguments go to the process benchmark: `--only inspect`
# runs only the workloads whose names hold "inspect". Where the macOS programs' Linux twin has
# been built (the macos-twin preset), it runs beside the servers in the pings and cold starts.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages scripts/packages/programs.txt scripts/packages/tests.txt
build_preset check

bin=build/check/bin
twin=()
twin_bin=build/macos-twin/bin
if [ -x "$twin_bin/prose-auditor" ]; then
  twin=(--beside "twin:$twin_bin/prose-auditor:$twin_bin/learning-pacer")
fi
echo "== microbenchmarks"
"$bin/micro_bench"
echo
echo "== whole processes"
"$bin/process_bench" --rounds "${ROUNDS:-7}" --cpu "${BENCH_CPU:-$(($(nproc) - 1))}" --floor "$bin/floor_server" \
  --dynamic-floor "$bin/floor_server_dynamic" \
  --prose-auditor "$bin/prose-auditor" --learning-pacer "$bin/learning-pacer" \
  --prose-auditor-unconfined "$bin/prose-auditor-unconfined" \
  --learning-pacer-unconfined "$bin/learning-pacer-unconfined" "${twin[@]}" "$@"
