#!/usr/bin/env bash
# The system's main job on this machine: sets up and builds, starts the local
# stack (object storage and the render service stand-in, scripts/local-stack.sh)
# and runs the client's transfer pipeline through it with pipeline_demo: the
# 3ds Max plug-in stand-in hands over a sample scene, which is packed, uploaded,
# reported, rendered, downloaded and unpacked into the result folder, every
# state change printed on the way.
#
# Settings, from the environment:
#   VTL_BUILD_DIR   build folder (default: build)
#   VTL_RUN_DIR     folder of this run's stack, data root, scene and results
#                   (default: $TMPDIR/vantrel-run-<uid>)
#   VTL_RUN_TIMEOUT seconds to wait for the rendered result (default: 300)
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

echo "pipeline: scene $scene_dir/$scene_name, results in $RUN_DIR/results"
"$VTL_BUILD_DIR/bin/pipeline_demo" --scene "$scene_dir" --max-name "$scene_name" --camera Cam01 \
  --save-dir "$RUN_DIR/results" --timeout "${VTL_RUN_TIMEOUT:-300}"
