#!/usr/bin/env bash
# Checks the wheels that scripts/package.sh made in build/packages/wheels/ as Python's installers
# take them, with no package index: pip installs each server's wheel for this machine into a
# fresh venv (Debian's python3), and the command it puts on the venv's PATH plays the server's
# transcript byte for byte; `pip download --platform` takes the wheel of every platform tag the
# release table names, and only that one; and Debian's pipx runs a server by its name with the
# wheels folder as its only source (`pipx run <server>`), as `uvx <server>` does from the index.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
start_release_check
wheels=$packages/wheels
python=/usr/bin/python3
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
echo "== pip install --no-index of each server's wheel into a venv; its command plays the transcript"
"$python" -m venv "$scratch/venv"
for server in "${kServers[@]}"; do
  "$scratch/venv/bin/pip" install -q --disable-pip-version-check --no-index --find-links "$wheels" "$server" ||
    { fail "pip install $server"; continue; }
  bash scripts/play-transcript.sh "$server" "$scratch/venv/bin/$server" ||
    fail "$server installed by pip does not play its transcript"
  echo "$server: installed by pip as $(basename "$(readlink -f "$scratch/venv/bin/$server")"), plays its transcript"
done

echo "== pip download --platform takes each platform tag's wheel"
while read -r server_tag platform; do
  for server in "${kServers[@]}"; do
    rm -rf "$scratch/download"
    "$scratch/venv/bin/pip" download -q --disable-pip-version-check --no-index --find-links "$wheels" \
      --only-binary=:all: --platform "$server_tag" --python-version 3.12 --no-deps -d "$scratch/download" \
      "$server" >/dev/null 2>&1 || { fail "pip download $server for $server_tag"; continue; }
    got=$(ls "$scratch/download")
    # One wheel, of the platform the tag belongs to: the tag one of its tag set.
    [[ "$got" =~ ^${server//-/_}-$version-py3-none-([a-z0-9_]+\.)*$server_tag(\.[a-z0-9_]+)*\.whl$ ]] ||
      fail "pip download $server for $server_tag took ${got:-nothing} (want the $platform wheel)"
  done
  echo "$server_tag: the $platform wheel"
done < <(release '.platforms[] | .name as $p | .wheel[]? | "\(.) \($p)"')

echo "== pipx run of each server by its name, offline, the wheels folder its only source"
export PIPX_HOME=$scratch/pipx PIPX_BIN_DIR=$scratch/pipx-bin PIP_NO_INDEX=1 PIP_FIND_LINKS=$wheels
for server in "${kServers[@]}"; do
  # pipx first tries to bring its shared pip up to date, which offline fails and it goes on.
  answers_ping pipx run "$server" 2>"$scratch/pipx.log" ||
    { cat "$scratch/pipx.log"; fail "pipx run $server"; continue; }
  echo "$server: pipx run answers"
done

if ((failed)); then
  echo "the wheels have faults (above)"
  exit 1
fi
echo "the wheels hold"
