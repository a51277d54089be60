#!/usr/bin/env bash
# Checks that the release files are a function of the commit alone: clones the last commit into
# another folder, deeper and of another length, and runs scripts/package.sh there with every
# setting of the build machine that could reach the files changed from this run's: the umask,
# the time zone, the locale and the number of processors the build may use. Then compares every
# file of its build/packages/ with this tree's, which scripts/package.sh must have made from the
# same commit, and names the first differing file and its first differing byte. (The user is not
# varied: the archives give every entry to root, and packing as another user needs rootless
# umoci.) Exits 1 when a file differs or is in only one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/packages/SHA256SUMS ] || [ "$(cat build/staging/commit 2>/dev/null)" != "$(git rev-parse HEAD)" ]; then
  echo "build/packages was not made from the last commit: run scripts/package.sh first" >&2
  exit 2
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: this tree has uncommitted changes, which the clone of the last commit lacks"
fi
# The other settings: each differs from this run's.
other_umask=0002
[ "$(umask)" = 0002 ] && other_umask=0022
other_tz=Asia/Tokyo
[ "${TZ:-}" = Asia/Tokyo ] && other_tz=America/St_Johns
other_locale=C
[ "${LANG:-}" = C ] && other_locale=C.UTF-8
processors=$(nproc)
cpus=0-$(( (processors + 1) / 2 - 1 ))
clone=build/reproduce/a/second/clone-of-the-last-commit
rm -rf build/reproduce
mkdir -p "$(dirname "$clone")"
git clone -q --no-hardlinks . "$clone"
echo "== scripts/package.sh in $clone with umask $other_umask, TZ=$other_tz, LANG=$other_locale," \
  "on processors $cpus of $processors (log: build/reproduce/package.log)"
if ! (cd "$clone" && umask "$other_umask" &&
      env -u LC_ALL TZ="$other_tz" LANG="$other_locale" taskset -c "$cpus" bash scripts/package.sh) \
    >build/reproduce/package.log 2>&1; then
  tail -n 40 build/reproduce/package.log >&2
  echo "scripts/package.sh failed in the clone" >&2
  exit 1
fi
sums() { (cd "$1" && find . -type f | LC_ALL=C sort | xargs sha256sum); }
if diff <(sums build/packages) <(sums "$clone/build/packages") >build/reproduce/differences; then
  echo "$(sums build/packages | wc -l) release files, byte for byte the same in both clones"
  rm -rf build/reproduce
  exit 0
fi
echo "FAILED: release files that differ between the two clones (here, then the clone):"
grep '^[<>]' build/reproduce/differences | sed 's/^/  /'
# The first file in both that differs, and where: the checksums and the bill of materials, which
# follow from the rest, only when nothing else differs.
files=$(cd build/packages && find . -type f | LC_ALL=C sort)
for file in $(grep -v -e '/SHA256SUMS$' -e '\.spdx\.json$' <<<"$files") $(grep -e '/SHA256SUMS$' -e '\.spdx\.json$' <<<"$files"); do
  [ -f "$clone/build/packages/$file" ] || continue
  if ! where=$(cmp "build/packages/$file" "$clone/build/packages/$file"); then
    echo "the first that differs: $file: ${where#* differ: }"
    break
  fi
done
exit 1
