#!/usr/bin/env bash
# Runs a program on an X display of its own: Xvfb on a free display number,
# the program on the xcb platform, the server ended with the program. For
# tests of what only a real display shows: there a window just shown is on
# the screen only once the server has mapped and exposed it, while offscreen
# every shown window is exposed at once. Exit status: the program's.
set -euo pipefail
command -v Xvfb >/dev/null || {
  echo "on-display: Xvfb is missing (scripts/setup-deps.sh installs it)" >&2
  exit 1
}
dir=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-display-XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
# The server picks a free display and writes its number once it takes
# connections, which on a busy machine may take a while.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
server=$!
deadline=$((SECONDS + 60))
until [ -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
    echo "on-display: the X server did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
status=0
DISPLAY=:$(head -n 1 "$dir/display") QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
