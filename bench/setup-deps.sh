#!/usr/bin/env bash
# Installs the tools that bench/transfer compares the transfer programs with,
# from the distribution's packages and the npm registry, apart from what the
# build and the tests need (scripts/setup-deps.sh). Idempotent.
set -euo pipefail
cd "$(dirname "$0")"

APT_PACKAGES=(rclone awscli aria2 curl nginx-light time python3)
../scripts/apt-install.sh "bench setup" "${APT_PACKAGES[@]}"

# The bench's own s3rver, pinned in bench/package-lock.json.
if [ ! -x node_modules/.bin/s3rver ]; then
  echo "bench setup: installing node packages"
  npm ci --no-audit --no-fund --loglevel=error
fi
