# Sourced by the benchmarks: prints what it takes to repeat a run and to
# judge its figures. Needs ROOT (the checkout) and BUILD_DIR.

# bench_describe "COMMAND": the command that repeats the run, the commit and
# build it measured, the machine and its load average now.
bench_describe() {
  local commit build_type changes=
  commit=$(git -C "$ROOT" rev-parse --short=12 HEAD 2>/dev/null || echo unknown)
  git -C "$ROOT" diff --quiet HEAD -- 2>/dev/null || changes=" with uncommitted changes"
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$ROOT/$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)
  echo "repeat with: $1"
  echo "commit $commit$changes; build folder $BUILD_DIR (${build_type:-unknown} build)"
  echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(uname -sr)"
  echo "load average $(bench_load) (1 / 5 / 15 min)"
}

bench_load() { cut -d' ' -f1-3 /proc/loadavg; }
