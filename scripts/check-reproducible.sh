#!/usr/bin/env bash
# Checks that the release files are a function of the commit: clones the last commit into another
# folder (of another length, so that a build path in a file would show), runs scripts/package.sh
# there, and compares the sha256 of every file of its build/packages/ with this tree's, which
# scripts/package.sh must have made from the same commit. Prints each file that differs or is in
# only one of them; exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/packages/SHA256SUMS ] || [ "$(cat build/staging/commit 2>/dev/null)" != "$(git rev-parse HEAD)" ]; then
  echo "build/packages was not made from the last commit: run scripts/package.sh first" >&2
  exit 2
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: this tree has uncommitted changes, which the clone of the last commit lacks"
fi
clone=build/reproduce/a-second-clone-of-the-last-commit
rm -rf build/reproduce
git clone -q --no-hardlinks . "$clone"
echo "== scripts/package.sh in $clone (log: build/reproduce/package.log)"
if ! (cd "$clone" && bash scripts/package.sh) >build/reproduce/package.log 2>&1; then
  tail -n 40 build/reproduce/package.log >&2
  echo "scripts/package.sh failed in the clone" >&2
  exit 1
fi
sums() { (cd "$1" && find . -type f | LC_ALL=C sort | xargs sha256sum); }
if diff <(sums build/packages) <(sums "$clone/build/packages") >build/reproduce/differences; then
  echo "$(sums build/packages | wc -l) release files, byte for byte the same in both clones"
  rm -rf build/reproduce
else
  echo "FAILED: release files that differ between the two clones (here, then the clone):"
  grep '^[<>]' build/reproduce/differences | sed 's/^/  /'
  exit 1
fi
