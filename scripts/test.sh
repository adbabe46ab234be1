#!/usr/bin/env bash
# The whole test suite from a fresh machine: dependencies, configure, build, ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh
cd "${VTL_BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)" "$@"
