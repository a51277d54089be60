#!/usr/bin/env bash
# The long soak: one process of each release server answers REQUESTS (default 1,000,000) mixed
# requests, every reply checked byte for byte and peak memory compared with its value after the
# first 10,000. The short soak and the valgrind check of the same mix are CTest's (Soak.*,
# Valgrind.*), which this does not run again.
set -euo pipefail
cd "$(dirname "$0")/.."
requests=${REQUESTS:-1000000}
source scripts/lib.sh
ensure_packages scripts/packages/programs.txt scripts/packages/tests.txt
build_preset check

bin=build/check/bin
for server in "${kServers[@]}"; do
  "$bin/soak" --requests "$requests" "tests/soak/$server.transcript" -- "$bin/$server"
done
