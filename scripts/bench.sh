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

bin=build/check
plugins=$bin/backend/extensions/community/plugins
twin=()
twin_plugins=build/macos-twin/backend/extensions/community/plugins
if [ -x "$twin_plugins/prose-auditor/prose-auditor" ]; then
  twin=(--beside "twin:$twin_plugins/prose-auditor/prose-auditor:$twin_plugins/learning-pacer/learning-pacer")
fi
echo "== microbenchmarks"
"$bin/bench/micro_bench"
echo
echo "== whole processes"
"$bin/bench/process_bench" --rounds "${ROUNDS:-7}" --cpu "${BENCH_CPU:-$(($(nproc) - 1))}" --floor "$bin/bench/floor_server" \
  --dynamic-floor "$bin/bench/floor_server_dynamic" \
  --prose-auditor "$plugins/prose-auditor/prose-auditor" --learning-pacer "$plugins/learning-pacer/learning-pacer" \
  --prose-auditor-unconfined "$plugins/prose-auditor/prose-auditor-unconfined" \
  --learning-pacer-unconfined "$plugins/learning-pacer/learning-pacer-unconfined" "${twin[@]}" "$@"
