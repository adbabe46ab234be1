#!/usr/bin/env bash
# The client part of the main job (scripts/run.sh), on the X display in
# $DISPLAY, against the running local stack: starts a tray host, the tray
# client as a returning user (it logs in by itself), has the 3ds Max plug-in
# stand-in hand over the sample scene, and follows the task until the client
# has reported its upload to the service, taking a screenshot of each stage
# into $RUN_DIR/shots.
#
#   scripts/run-client.sh SCENE_DIR MAX_NAME
#
# From the environment: VTL_BUILD_DIR, RUN_DIR, VTL_STACK_RECORD, the
# client's VTL_DATA_DIR and VTL_SERVICE_CONFIG, VTL_RUN_TIMEOUT (seconds per
# stage) and VTL_RUN_WATCH=1 to keep the client running until the user quits
# it from the tray.
set -euo pipefail
scene_dir=$1
max_name=$2
BIN=$VTL_BUILD_DIR/bin
SHOTS=$RUN_DIR/shots
TIMEOUT=${VTL_RUN_TIMEOUT:-300}
mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

say() {
  echo "client: $*"
}

shot() {
  # Give the windows a moment to paint what just changed.
  sleep 1
  if "$BIN/screen_grab" "$SHOTS/$1.png"; then
    say "screenshot $SHOTS/$1.png"
  fi
}

# Polls the command until it succeeds, at most $TIMEOUT seconds.
wait_for() {
  local what=$1 i
  shift
  for ((i = 0; i < TIMEOUT * 2; i++)); do
    if "$@"; then
      return 0
    fi
    kill -0 "$client_pid" 2>/dev/null || {
      say "the client ended while waiting for $what"
      return 1
    }
    sleep 0.5
  done
  say "no $what within ${TIMEOUT}s"
  return 1
}

logged_in() {
  "$BIN/max_plugin_standin" --timeout 2000 login 2>/dev/null | grep -Eq '"is_login": *true'
}

reported() {
  grep -q '"rpcQNUploadSucceedNotify"' "$VTL_STACK_RECORD" 2>/dev/null
}

# A tray host, so that the icon has somewhere to live (a desktop session
# usually has one; the client starts without it too).
if [ -z "${VTL_RUN_WATCH:-}" ] && command -v trayer >/dev/null; then
  trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
    --SetDockType true --transparent false >"$RUN_DIR/trayer.log" 2>&1 &
  pids+=($!)
fi

# "runas" is what the client's own hand-over adds; passing it here keeps the
# client this script's child, so that the script can end it.
"$BIN/VantrelSystemTrayIcon" runas >"$RUN_DIR/client.log" 2>&1 &
client_pid=$!
pids+=("$client_pid")
say "started (pid $client_pid, log $RUN_DIR/client.log)"

wait_for "login" logged_in
say "logged in as the remembered account"
shot 01-logged-in

"$BIN/max_plugin_standin" submit "$scene_dir" "$max_name" Cam01
say "the plug-in handed over $max_name"
shot 02-scene-handed-over

wait_for "upload report" reported
say "the task's upload was reported to the service"
shot 03-upload-reported

if [ -n "${VTL_RUN_WATCH:-}" ]; then
  say "the client keeps running; quit it from the tray icon's menu"
  wait "$client_pid" || true
fi
