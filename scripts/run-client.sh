#!/usr/bin/env bash
# The client part of the main job (scripts/run.sh), on the X display in
# $DISPLAY, against the running local stack: starts a tray host, the tray
# client as a returning user (it logs in by itself, results download
# automatically), has the 3ds Max plug-in stand-in hand over the sample scene
# and follows the task through the client: packed and uploaded, reported to
# the service, rendered, taken into the completed list, its result downloaded
# and unpacked into the result folder. The script steps the stand-in's render
# simulation itself, so that each stage stays put until the client has shown
# it. Each stage leaves a screenshot in $RUN_DIR/shots.
#
#   scripts/run-client.sh SCENE_DIR MAX_NAME
#
# From the environment: VTL_BUILD_DIR, RUN_DIR, VTL_RUN_RESULTS (the result
# folder the settings store names), the stack's VTL_STACK_RECORD,
# VTL_STACK_WEB (its control routes), the client's VTL_DATA_DIR
# and VTL_SERVICE_CONFIG, VTL_RUN_TIMEOUT (seconds per stage) and
# VTL_RUN_WATCH=1 to keep the client running until the user quits it from the
# tray.
set -euo pipefail
scene_dir=$1
max_name=$2
camera=Cam01
BIN=$VTL_BUILD_DIR/bin
SHOTS=$RUN_DIR/shots
RESULTS=$VTL_RUN_RESULTS
TIMEOUT=${VTL_RUN_TIMEOUT:-300}
RENDER_STEPS=5
mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png

pids=()
client_pid=
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

say() {
  echo "client: $*"
}

shot() {
  # Give the windows a moment to paint what just changed.
  sleep 1
  if "$BIN/screen_grab" "$SHOTS/$1.png"; then
    say "screenshot $SHOTS/$1.png"
  else
    say "no screenshot $1: the display could not be read"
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
      say "the client ended while waiting for $what (see $RUN_DIR/client.log)"
      return 1
    }
    sleep 0.5
  done
  say "no $what within ${TIMEOUT}s (see $RUN_DIR/client.log)"
  return 1
}

# Clicks the main page's menu row "已完成" as a user would: the main page is the
# client's widest window, and the row lies at a fixed place in its menu panel.
open_completed_page() {
  local wid best=0 width window
  command -v xdotool >/dev/null || return 1
  for wid in $(xdotool search --onlyvisible --pid "$client_pid" 2>/dev/null); do
    width=$(xdotool getwindowgeometry "$wid" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    if [ -n "$width" ] && [ "$width" -gt "$best" ]; then
      best=$width
      window=$wid
    fi
  done
  [ "$best" -ge 1000 ] || return 1
  xdotool mousemove --window "$window" 100 193 click 1
}

logged_in() {
  "$BIN/max_plugin_standin" --timeout 2000 login 2>/dev/null | grep -Eq '"is_login": *true'
}

# Requests of one method the stand-in recorded so far.
recorded() {
  local count
  count=$(grep -c "\"method\":\"$1\"" "$VTL_STACK_RECORD" 2>/dev/null) || true
  echo "${count:-0}"
}

reported() {
  [ "$(recorded rpcQNUploadSucceedNotify)" -gt 0 ]
}

# The client asked for its snapshot (the task list) more often than $1 times.
polled_after() {
  [ "$(recorded rpcSyncAssert)" -gt "$1" ]
}

# One step of the stand-in's render simulation, through its control route
# (plain HTTP on loopback, which bash speaks itself).
render_step() {
  local address=${VTL_STACK_WEB#http://} reply=
  exec 3<>"/dev/tcp/${address%:*}/${address##*:}" || return 1
  printf 'POST /__step HTTP/1.1\r\nHost: %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n' "$address" >&3
  read -r -t 10 reply <&3 || true
  exec 3<&- 3>&-
  [[ $reply == "HTTP/1.1 200"* ]]
}

# Runs $1 steps of the render, then waits until the client polled its
# snapshot again, so that the main page shows where the task stands.
render_steps() {
  local i polls
  for ((i = 0; i < $1; i++)); do
    render_step || {
      say "the render service stand-in took no render step ($VTL_STACK_WEB/__step)"
      exit 1
    }
  done
  polls=$(recorded rpcSyncAssert)
  wait_for "snapshot after the render step" polled_after "$polls"
}

# The client took the finished task into its completed list and, its
# automatic download on, began fetching the result: the archive, the staging
# folder of its unpacking or the unpacked result is in the result folder.
download_begun() {
  [ -n "$(find "$RESULTS" -mindepth 1 -print -quit 2>/dev/null)" ]
}

# The result is unpacked: the archive is gone, no unpacking is under way and
# the camera's picture lies in the result folder.
unpacked() {
  [ ! -e "$RESULTS/$task_id" ] &&
    [ -z "$(find "$RESULTS" -maxdepth 1 -name '.*.unpacking-*' -print -quit)" ] &&
    [ -n "$(find "$RESULTS" -type f -name "$camera.png" -print -quit)" ]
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
say "1/6 logged in as the remembered account"
shot 01-logged-in

"$BIN/max_plugin_standin" submit "$scene_dir" "$max_name" "$camera" || {
  say "the plug-in stand-in could not hand $max_name over"
  exit 1
}
say "2/6 the plug-in handed over $max_name; the client packs and uploads it (main page: 渲染中)"
shot 02-packing-uploading

wait_for "upload report" reported
task_id=$(grep '"method":"rpcQNUploadSucceedNotify"' "$VTL_STACK_RECORD" | head -n 1 |
  sed -n 's/.*"taskId":"\([^"]*\)".*/\1/p')
[ -n "$task_id" ] || {
  say "the upload report names no task"
  exit 1
}
say "3/6 the upload of task $task_id was reported to the service"
# The stand-in records a request before it handles it: the render starts on
# the report's handling, over by the time the client polled twice more.
polls=$(recorded rpcSyncAssert)
wait_for "snapshots after the report" polled_after $((polls + 1))
# The stand-in's task waits one step in the queue (queuedSteps), renders for
# RENDER_STEPS steps (renderSteps), then takes one step to queue its result
# for storing and one to store it.
render_steps 2
say "    the main page shows the service's row of the task, rendering"
shot 03-service-row

render_steps $((RENDER_STEPS - 1))
say "4/6 the service rendered the task (渲染完成)"
shot 04-rendered

render_steps 2
say "    the service stored the result and completed the task"
wait_for "download of the result into $RESULTS" download_begun
say "5/6 the client moved the task to its completed list (已完成) and downloads the result by itself"
if [ -z "${VTL_RUN_WATCH:-}" ] && open_completed_page; then
  say "    a click on the menu row 已完成 shows the completed page"
else
  say "    the badge on 已完成 counts the new task (the page is opened by a click on that menu row)"
fi
shot 05-completed

wait_for "unpacked result in $RESULTS" unpacked
say "6/6 the result is unpacked in $RESULTS:"
(cd "$RESULTS" && find . -type f | sed 's|^\./|      |' | sort)
shot 06-result-unpacked

if [ -n "${VTL_RUN_WATCH:-}" ]; then
  say "the client keeps running; quit it from the tray icon's menu"
  wait "$client_pid" || true
fi
