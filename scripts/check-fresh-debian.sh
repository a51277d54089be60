#!/usr/bin/env bash
# Tries the README's two set-up commands as a new user would: in a minimal Debian 12 root
# (debootstrap --variant=minbase bookworm, with git added), as root, from a fresh clone of this
# repository's HEAD. In one copy of the root it runs the demo, then the tests, then both again
# (the second runs must neither reinstall nor rebuild from scratch); in a second copy the tests
# first and the demo after them, and before that the demo as a user without root or sudo, which
# must name the missing packages and exit 1. Prints a summary of what passed and how long it took.
#
# For developers, before a change to set-up or packages lands; not part of .ci/run. Needs root.
# The host's apt sources and settings, CA certificates and npm configuration are copied in, so
# that it also works behind a proxy that re-signs TLS. Every mount it makes is undone on exit,
# also when interrupted. KEEP_ROOT=1 leaves the root folder for a look afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd -P)

if [ "$(id -u)" -ne 0 ]; then
  echo "check-fresh-debian.sh needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi
source scripts/lib.sh
command -v debootstrap >/dev/null || {
  printf 'debootstrap\n' >/tmp/check-fresh-debian.packages
  ensure_packages /tmp/check-fresh-debian.packages
}

work=$(mktemp -d /var/tmp/fresh-debian.XXXXXX)
root=$work/base
mounts=()
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  local k process
  # Whatever still runs inside a root (an interrupted command's children) goes first, or the
  # mounts it holds could not be undone.
  local left tries
  for ((tries = 0; tries < 20; tries++)); do
    left=0
    for process in /proc/[0-9]*; do
      case "$(readlink "$process/root" 2>/dev/null)" in
        "$work"/*) kill -KILL "${process#/proc/}" 2>/dev/null && left=1 ;;
      esac
    done
    ((left)) || break
    sleep 0.5
  done
  for ((k = ${#mounts[@]} - 1; k >= 0; k--)); do
    umount "${mounts[k]}" 2>/dev/null || umount -l "${mounts[k]}" 2>/dev/null || true
  done
  # And any that debootstrap made itself and left when it was interrupted, deepest first.
  local mount_point
  while read -r mount_point; do
    umount "$mount_point" 2>/dev/null || umount -l "$mount_point" 2>/dev/null || true
  done < <(awk -v work="$work/" 'index($2, work) == 1 {print $2}' /proc/mounts | sort -r)
  if grep -q " $work/" /proc/mounts; then
    echo "still mounted under $work; leaving it in place" >&2
  elif [ "${KEEP_ROOT:-0}" = 1 ]; then
    echo "roots kept in $work"
  else
    rm -rf "$work" || echo "could not remove all of $work" >&2
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_in_root() {  # mount_in_root TARGET MOUNT-ARGUMENTS...
  mkdir -p "$root$1"
  mount "${@:2}" "$root$1"
  mounts+=("$root$1")
}

# The mirror the host's apt uses, so that debootstrap goes the same way.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

started=$(date +%s)
echo "== debootstrap --variant=minbase bookworm into $root (mirror $mirror)"
debootstrap --variant=minbase --include=git bookworm "$root" "$mirror" |
  { grep --line-buffered -E '^I: (Retrieving Release|Validating Packages|Checking|Base system)' || true; }
bootstrap_seconds=$(($(date +%s) - started))

# The host's way out: apt sources and settings, name resolution, CA certificates, npm settings.
rm -f "$root/etc/apt/sources.list"
cp -a /etc/apt/sources.list.d/. "$root/etc/apt/sources.list.d/" 2>/dev/null || true
[ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$root/etc/apt/sources.list"
cp -a /etc/apt/apt.conf.d/. "$root/etc/apt/apt.conf.d/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/etc/ssl/certs" "$root/usr/local/share/ca-certificates"
cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
for npmrc in /etc/npmrc /usr/etc/npmrc /root/.npmrc; do
  if [ -f "$npmrc" ]; then mkdir -p "$root$(dirname "$npmrc")" && cp "$npmrc" "$root$npmrc"; fi
done

# Makes $root a fresh copy of the base root with its mounts and a clone of the repository.
prepare_root() {
  root=$work/$1
  cp -a "$work/base" "$root"
  mount_in_root /proc -t proc proc
  mount_in_root /sys -t sysfs sysfs
  mount_in_root /dev --bind /dev
  mount_in_root /dev/pts --bind /dev/pts
  mount_in_root /tmp -t tmpfs tmpfs
  git clone -q --no-local "$repo" "$root/root/quillfen-plugins"
}

# Runs one command in the root, as a fresh login would, with no standard input; records its time.
# With USER_ID set it runs as that user, in that user's clone.
results=()
run_in_root() {  # run_in_root LABEL COMMAND [EXPECTED-STATUS]
  local label=$1 start status home=/root
  local as_user=()
  if [ -n "${USER_ID:-}" ]; then as_user=(--userspec="$USER_ID:$USER_ID"); home=/home/newcomer; fi
  echo
  echo "======== $label: $2"
  start=$(date +%s)
  # The log exists before its reader starts, so that tail never looks for it too soon.
  : >"$work/last.log"
  # In the background, so that an interrupt reaches the trap at once instead of after the command.
  chroot "${as_user[@]}" "$root" /usr/bin/env -i HOME=$home TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${http_proxy:+http_proxy=$http_proxy} ${https_proxy:+https_proxy=$https_proxy} \
    ${no_proxy:+no_proxy=$no_proxy} \
    bash -c "cd $home/quillfen-plugins && $2" </dev/null >"$work/last.log" 2>&1 &
  local command_pid=$!
  tail -n +1 -f --pid=$command_pid "$work/last.log" &
  local tail_pid=$!
  status=0
  wait $command_pid || status=$?
  wait $tail_pid || true
  local verdict=passed
  [ "$status" -eq "${3:-0}" ] || verdict="FAILED (status $status)"
  results+=("$(printf '%-28s %-26s %5d s' "$label" "$verdict" $(($(date +%s) - start)))")
  return 0
}

prepare_root demo-first
run_in_root "demo, first run" "bash scripts/demo.sh"
run_in_root "tests, after the demo" "bash scripts/test.sh"
run_in_root "demo, second run" "bash scripts/demo.sh"
run_in_root "tests, second run" "bash scripts/test.sh"

prepare_root tests-first
mkdir -p "$root/home/newcomer"
git clone -q --no-local "$repo" "$root/home/newcomer/quillfen-plugins"
chown -R 1000:1000 "$root/home/newcomer"
USER_ID=1000 run_in_root "demo without root or sudo" "bash scripts/demo.sh" 1
grep -q 'apt-get install --no-install-recommends' "$work/last.log" ||
  results+=("demo without root or sudo   FAILED (no apt-get line to run as root)")
run_in_root "tests, first run" "bash scripts/test.sh"
run_in_root "demo, after the tests" "bash scripts/demo.sh"

echo
echo "======== summary (debootstrap took $bootstrap_seconds s)"
printf '%s\n' "${results[@]}"
! printf '%s\n' "${results[@]}" | grep -q FAILED
