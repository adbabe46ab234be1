#!/usr/bin/env bash
# The system's main job on this machine: sets up and builds, starts the local
# stack (object storage and the render service stand-in, scripts/local-stack.sh)
# and runs the tray client VantrelSystemTrayIcon against it as a returning user
# (remembered account, automatic login). The 3ds Max plug-in stand-in hands
# over a sample scene, which the client packs, uploads and reports to the
# service (scripts/run-client.sh). With a display the client stays up until the
# user quits it from the tray; without one it runs under Xvfb with a tray host,
# saves screenshots of each stage and ends once the task has been reported.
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
export VTL_STACK_STEP_MS=${VTL_STACK_STEP_MS:-500}
export VTL_STACK_POLL_SECONDS=${VTL_STACK_POLL_SECONDS:-1}

stack_env=$(scripts/local-stack.sh start)
trap 'scripts/local-stack.sh stop >/dev/null' EXIT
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
# The stand-in's default account, remembered as by an earlier login.
"$VTL_BUILD_DIR/bin/remember_login" --phone 13800000000 --password vantrel-test --save-dir "$RUN_DIR/results"

echo "client: scene $scene_dir/$scene_name, screenshots in $RUN_DIR/shots"
if [ -n "${DISPLAY:-}" ] && [ -z "${VTL_RUN_HEADLESS:-}" ]; then
  VTL_RUN_WATCH=1 QT_QPA_PLATFORM=xcb scripts/run-client.sh "$scene_dir" "$scene_name"
else
  unset VTL_RUN_WATCH
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" \
    scripts/run-client.sh "$scene_dir" "$scene_name"
fi
