#!/usr/bin/env bash
# Installs what the build needs when it is missing, then configures and builds the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t packages < scripts/build-packages.txt
bash scripts/ensure-packages.sh "${packages[@]}"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
