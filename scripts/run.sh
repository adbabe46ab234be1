#!/usr/bin/env bash
# The system's main job on this machine: sets up and builds, starts the local
# stack (object storage and the render service stand-in, scripts/local-stack.sh)
# and runs the tray client VantrelSystemTrayIcon against it as a returning user
# (remembered account, automatic login, automatic result download). The 3ds Max
# plug-in stand-in hands over a sample scene, and the run follows it through the
# client (scripts/run-client.sh): packed and uploaded, reported, rendered by the
# stand-in, completed, its result downloaded and unpacked into the result
# folder, whose files it lists. With a display the client stays up until the
# user quits it from the tray; without one it runs under Xvfb with a tray host,
# saves screenshots of each stage and ends once the result is unpacked.
#
# Settings, from the environment:
#   VTL_BUILD_DIR   build folder (default: build)
#   VTL_RUN_DIR     folder of this run's stack, data root, scene, results and
#                   screenshots (default: $TMPDIR/vantrel-run-<uid>)
#   VTL_RUN_TIMEOUT seconds to wait for each stage (default: 300)
#   VTL_RUN_HEADLESS=1  use Xvfb even when a display is there
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh

export VTL_BUILD_DIR=${VTL_BUILD_DIR:-build}
RUN_DIR=${VTL_RUN_DIR:-${TMPDIR:-/tmp}/vantrel-run-$(id -u)}
mkdir -p "$RUN_DIR"
export VTL_STACK_DIR=$RUN_DIR/stack
export VTL_STACK_NO_BUILD=1
# The render simulation does not run by itself: run-client.sh steps it, one
# stage at a time, so that each stage is on the main page for its screenshot
# (the rendered state lasts a single step, and nothing outside the client
# tells when it comes).
export VTL_STACK_STEP_MS=3600000
export VTL_STACK_POLL_SECONDS=${VTL_STACK_POLL_SECONDS:-1}
# No adverts: their carousel lies over the main page until it is closed by a
# click, which the headless run cannot make.
export VTL_STACK_ADVERTS=${VTL_STACK_ADVERTS:-[]}

# The client part runs in a process group of its own (Xvfb, tray host, client),
# ended with the run on every path; so is the stack.
client_group=
finish() {
  if [ -n "$client_group" ]; then
    kill -TERM -- "-$client_group" 2>/dev/null || true
  fi
  scripts/local-stack.sh stop >/dev/null
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# A stack left by an interrupted run of this folder goes first, and with it
# the stack's state: the stand-in starts its task ids anew, so an old record
# or result archive would pass for the new task's.
scripts/local-stack.sh stop >/dev/null
rm -rf "$VTL_STACK_DIR"
stack_env=$(scripts/local-stack.sh start)
eval "$stack_env"

# The client's settings, plug-in INI and registry stand-in stay in the run
# folder, fresh for each run: the stand-in starts its task ids anew, and an old
# download record would pass the new task's result by.
export VTL_DATA_DIR=$RUN_DIR/data
rm -rf "$VTL_DATA_DIR"
mkdir -p "$VTL_DATA_DIR"

# A sample scene: the scene file and a texture beside it.
scene_dir=$RUN_DIR/scene
rm -rf "$scene_dir"
mkdir -p "$scene_dir/maps"
scene_name=sample_$(date +%Y%m%d_%H%M%S).max
head -c 1048576 /dev/urandom >"$scene_dir/$scene_name"
head -c 65536 /dev/urandom >"$scene_dir/maps/wood.jpg"

export RUN_DIR
export VTL_RUN_RESULTS=$RUN_DIR/results
rm -rf "$VTL_RUN_RESULTS"
# The stand-in's default account, remembered as by an earlier login.
"$VTL_BUILD_DIR/bin/remember_login" --phone 13800000000 --password vantrel-test --save-dir "$VTL_RUN_RESULTS"

echo "client: scene $scene_dir/$scene_name, screenshots in $RUN_DIR/shots"
if [ -n "${DISPLAY:-}" ] && [ -z "${VTL_RUN_HEADLESS:-}" ]; then
  VTL_RUN_WATCH=1 QT_QPA_PLATFORM=xcb setsid scripts/run-client.sh "$scene_dir" "$scene_name" &
else
  unset VTL_RUN_WATCH
  QT_QPA_PLATFORM=xcb setsid xvfb-run -a -s "-screen 0 1600x1000x24" \
    scripts/run-client.sh "$scene_dir" "$scene_name" &
fi
client_group=$!
status=0
wait "$client_group" || status=$?
client_group=
if [ "$status" -eq 0 ]; then
  echo "run: done; screenshots in $RUN_DIR/shots"
else
  echo "run: failed ($status); the client's log is $RUN_DIR/client.log" >&2
fi
exit "$status"
