#!/usr/bin/env bash
# The system's main job on this machine: sets up, builds and lays out the
# programs in build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh
echo "Programs laid out in ${VTL_BUILD_DIR:-build}/bin:"
(cd "${VTL_BUILD_DIR:-build}/bin" && find . -maxdepth 2 \( -type f -o -type l \) | sort)
