#!/usr/bin/env bash
# How much the logged-in client costs while nobody uses it: starts the local
# stack (scripts/local-stack.sh) and the tray client as a returning user under
# Xvfb, waits until it has logged in and settled, then measures
#   CPU:    share of one core over --cpu-seconds (default 60), --runs times
#           (default 3), each window and the median;
#   memory: resident size sampled every --sample seconds (default 10) over
#           --memory-minutes (default 10): first, last, highest, and the growth
#           from the median of the first minute to the median of the last.
# Each line carries the machine's load average, since other work on the machine
# shows in the figures. Targets: at most 1 % of a core, no growth.
#
#   bench/idle/run.sh [--cpu-seconds N] [--runs R] [--memory-minutes M]
#                     [--sample S] [--settle S] [--build-dir DIR]
#
# The build (scripts/build.sh) and scripts/setup-deps.sh must have run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cpu_seconds=60
runs=3
memory_minutes=10
sample=10
settle=20
build_dir=${VTL_BUILD_DIR:-build}
inside=
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu-seconds) cpu_seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --memory-minutes) memory_minutes=$2; shift 2 ;;
    --sample) sample=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --inside) inside=1; shift ;;
    *) echo "idle: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$build_dir" in /*) ;; *) build_dir=$PWD/$build_dir ;; esac
BIN=$build_dir/bin

say() {
  echo "idle: $*"
}

. bench/measure.sh

rss_kb() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

# ---- inside Xvfb: the client and the measurements --------------------------
if [ -n "$inside" ]; then
  "$BIN/VantrelSystemTrayIcon" runas >"$RUN_DIR/client.log" 2>&1 &
  client=$!
  trap 'kill "$client" 2>/dev/null || true' EXIT
  wait_for_login "$client"
  say "logged in (pid $client); settling ${settle}s"
  sleep "$settle"

  hz=$(getconf CLK_TCK)
  shares=()
  for ((run = 1; run <= runs; run++)); do
    load_before=$(load)
    t0=$(cpu_ticks "$client")
    s0=$(date +%s.%N)
    sleep "$cpu_seconds"
    t1=$(cpu_ticks "$client")
    s1=$(date +%s.%N)
    share=$(awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" 'BEGIN { printf "%.2f", 100 * t / hz / (b - a) }')
    shares+=("$share")
    say "cpu run $run: ${share} % of a core over ${cpu_seconds}s (load $load_before -> $(load))"
  done
  say "cpu median: $(printf '%s\n' "${shares[@]}" | median) % of a core over $runs runs of ${cpu_seconds}s"

  samples=$((memory_minutes * 60 / sample))
  per_minute=$((60 / sample > 0 ? 60 / sample : 1))
  rss=()
  load_before=$(load)
  for ((n = 0; n <= samples; n++)); do
    rss+=("$(rss_kb "$client")")
    [ "$n" -lt "$samples" ] && sleep "$sample"
  done
  first=${rss[0]}
  last=${rss[-1]}
  high=$(printf '%s\n' "${rss[@]}" | sort -g | tail -n 1)
  early=$(printf '%s\n' "${rss[@]:0:per_minute}" | median)
  late=$(printf '%s\n' "${rss[@]: -per_minute}" | median)
  say "memory over ${memory_minutes} min: first ${first} kB, last ${last} kB, highest ${high} kB;" \
    "growth $(awk -v a="$early" -v b="$late" 'BEGIN { printf "%d", b - a }') kB (first to last minute's median)" \
    "(load $load_before -> $(load))"
  exit 0
fi

# ---- outside: the stack, a returning user, Xvfb -----------------------------
RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-idle-XXXXXX")
start_stack_for_returning_user
say "run folder $RUN_DIR; load at start $(load); $(nproc) cores"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inside --cpu-seconds "$cpu_seconds" \
  --runs "$runs" --memory-minutes "$memory_minutes" --sample "$sample" --settle "$settle" --build-dir "$build_dir"
