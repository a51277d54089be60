#!/usr/bin/env bash
# Checks the GitHub workflow files in .github/workflows: each passes @action-validator/cli (the
# workflow schema; pinned in tests/workflows/package-lock.json), every action a step uses is
# pinned to a full commit, and every workflow grants no more than read access to the contents.
set -euo pipefail
cd "$(dirname "$0")/.."
validator=tests/workflows/node_modules/.bin/action-validator
failed=0
for workflow in .github/workflows/*.yml; do
  out=$("$validator" "$workflow" 2>&1) || { echo "FAILED: $workflow:"; echo "$out"; failed=1; }
  while read -r line; do
    [[ "$line" =~ uses:\ +[^@\ ]+@[0-9a-f]{40}(\ |$) ]] || { echo "FAILED: $workflow: not pinned to a commit: $line"; failed=1; }
  done < <(grep -E '^\s*(- )?uses:' "$workflow" | sed 's/^ *- *//; s/^ *//')
  grep -qE '^permissions:$' "$workflow" && grep -A1 -E '^permissions:$' "$workflow" | grep -qE '^  contents: read$' ||
    { echo "FAILED: $workflow: the top-level permissions are not contents: read alone"; failed=1; }
  if grep -E '^\s+[a-z-]+: write$' "$workflow" >/dev/null; then
    echo "FAILED: $workflow: grants a write permission"; failed=1
  fi
done
((failed == 0)) || exit 1
echo "$(ls .github/workflows/*.yml | wc -l) workflows valid, every action pinned to a commit, contents read only"
