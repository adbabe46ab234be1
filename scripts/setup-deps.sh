#!/usr/bin/env bash
# Installs everything the build, the tests and the local stack need, from the
# distribution's packages and the npm registry. Idempotent and quick when all
# is present.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5svg5-dev libqt5x11extras5-dev libxcb1-dev
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libgoogle-glog-dev libgflags-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev zlib1g-dev libjpeg-dev
  # the picture decoder program shuts itself off from files, sockets and new
  # processes once its reader is loaded
  libseccomp-dev
  libpng-dev
  7zip xvfb xauth fonts-noto-cjk libharfbuzz-bin trayer xdotool openbox x11-utils
  # the toolkit's own Chinese texts (its file dialogs and context menus)
  qttranslations5-l10n
  nginx-light aria2 rclone time iproute2
  # A real NTFS disk mounted for another user (mkntfs, ntfs-3g) in the unpack tests
  ntfs-3g
  # An independent AWS Signature V4 signer that the upload tests check
  # signatures against.
  python3-botocore
  # The certificate of the tests' TLS stand-in
  openssl
)
# Node.js may come from elsewhere on the machine; the distribution's npm
# conflicts with such a build, so it is only installed where npm is missing.
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

scripts/apt-install.sh setup "${APT_PACKAGES[@]}"

# The object storage of the local stack and of the tests (s3rver), pinned in
# package-lock.json.
if [ -f package.json ] && [ ! -x node_modules/.bin/s3rver ]; then
  echo "setup: installing node packages"
  npm ci --no-audit --no-fund --loglevel=error
fi
