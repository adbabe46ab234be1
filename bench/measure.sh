# Small measuring helpers shared by the bench scripts (sourced, not run, from
# the checkout's root).

. bench/describe.sh

# The load average over 1, 5 and 15 minutes.
load() {
  bench_load
}

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Clock ticks of CPU process $1 used so far (user and system, all threads).
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# The local stack in $RUN_DIR/stack for the client built in $build_dir, stopped
# again when the script ends, and a returning user's saved login in a data
# folder of the run's own ($VTL_DATA_DIR). No adverts: their carousel would
# lie over the main page until clicked away.
start_stack_for_returning_user() {
  export RUN_DIR
  export VTL_BUILD_DIR=$build_dir
  export VTL_STACK_DIR=$RUN_DIR/stack
  export VTL_STACK_NO_BUILD=1
  export VTL_STACK_ADVERTS='[]'
  trap 'scripts/local-stack.sh stop >/dev/null 2>&1 || true' EXIT
  local stack_env
  stack_env=$(scripts/local-stack.sh start)
  eval "$stack_env"
  export VTL_DATA_DIR=$RUN_DIR/data
  mkdir -p "$VTL_DATA_DIR" "$RUN_DIR/results"
  "$BIN/remember_login" --phone 13800000000 --password vantrel-test --save-dir "$RUN_DIR/results"
}

# Waits up to two minutes until client $1 (started with its output in
# $RUN_DIR/client.log) answers the plug-in that it is logged in; ends the
# script if it ends or does not log in.
wait_for_login() {
  local i
  for ((i = 0; i < 240; i++)); do
    if "$BIN/max_plugin_standin" --timeout 2000 login 2>/dev/null | grep -Eq '"is_login": *true'; then
      return 0
    fi
    kill -0 "$1" 2>/dev/null || { say "the client ended (see $RUN_DIR/client.log)"; exit 1; }
    sleep 0.5
  done
  say "the client did not log in (see $RUN_DIR/client.log)"
  exit 1
}
