#!/usr/bin/env bash
# The soak: one process of each release server answers REQUESTS (default 1,000,000) mixed
# requests, every reply checked byte for byte and peak memory compared with its value after
# the first 10,000; then 10,000 requests of each under valgrind memcheck (the dynamically linked
# builds of the same sources), which must report no error and no leak.
set -euo pipefail
cd "$(dirname "$0")/.."
requests=${REQUESTS:-1000000}
source scripts/lib.sh
ensure_packages scripts/packages/programs.txt scripts/packages/tests.txt
build_preset check

bin=build/check
plugins=$bin/backend/extensions/community/plugins
for server in "${kServers[@]}"; do
  "$bin/tests/soak/soak" --requests "$requests" "tests/soak/$server.transcript" -- "$plugins/$server/$server"
done
for server in "${kServers[@]}"; do
  "$bin/tests/soak/soak" --requests 10000 --no-memory-check "tests/soak/$server.transcript" -- \
    valgrind -q --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all --error-exitcode=99 \
    --suppressions=tests/soak/valgrind.supp "$plugins/$server/$server-dynamic"
done
