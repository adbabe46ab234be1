#!/usr/bin/env bash
# What another local user's flood of connections costs the client: starts the
# local stack (scripts/local-stack.sh) and the tray client as a returning user
# under Xvfb, lets it log in and settle, fills the machine with closed loopback
# connections in TIME_WAIT (--time-wait, default 40000, as any user can in a
# few seconds), then runs two phases of --seconds each (default 30):
#   quiet: the user's own plug-in asks for the login state (command 1, over
#          bash's /dev/tcp) every --pause seconds (default 0.2);
#   flood: the same, while another user (nobody, through setpriv) connects and
#          closes as fast as it can.
# For each phase it prints the own requests' round trips (median and longest),
# how many failed, the client's CPU as a
# share of one core (from /proc, so other load does not add to it) and the
# flood's connections per second. Each line carries the load average.
# Targets under the flood: every own request answered within 1 s, the client
# under 20 % of a core.
#
#   bench/listener/run.sh [--seconds S] [--time-wait N] [--pause P]
#                         [--settle S] [--build-dir DIR]
#
# Needs root (another user's loop, and ss -K to end the closed connections
# again), the build (scripts/build.sh) and scripts/setup-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD

seconds=30
time_wait=40000
pause=0.2
settle=10
build_dir=${VTL_BUILD_DIR:-build}
inside=
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --time-wait) time_wait=$2; shift 2 ;;
    --pause) pause=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --inside) inside=1; shift ;;
    *) echo "listener: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$build_dir" in /*) ;; *) build_dir=$PWD/$build_dir ;; esac
BIN=$build_dir/bin

say() {
  echo "listener: $*"
}

. bench/measure.sh

# The plug-in's login query (command 1) over a connection of this user's own;
# prints its round trip in seconds, or fails.
ask_own() {
  local start end conn reply=
  start=$EPOCHREALTIME
  exec {conn}<>"/dev/tcp/127.0.0.1/$1" || return 1
  printf '0000000010{"cmd": 1}' >&"$conn"
  IFS= read -r -d '' -t 5 reply <&"$conn" || true
  end=$EPOCHREALTIME
  exec {conn}>&-
  [[ $reply == *'"is_login": true'* ]] || return 1
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}

# One phase: own requests for $seconds while the client's CPU is counted.
phase() {
  local name=$1 client=$2 port=$3 hz t0 t1 s0 s1 trip times=() failed=0 load_before
  hz=$(getconf CLK_TCK)
  load_before=$(load)
  t0=$(cpu_ticks "$client")
  s0=$EPOCHREALTIME
  while awk -v a="$s0" -v b="$EPOCHREALTIME" -v s="$seconds" 'BEGIN { exit !(b - a < s) }'; do
    if trip=$(ask_own "$port"); then
      times+=("$trip")
    else
      failed=$((failed + 1))
    fi
    sleep "$pause"
  done
  t1=$(cpu_ticks "$client")
  s1=$EPOCHREALTIME
  say "$name: ${#times[@]} own requests answered, $failed failed;" \
    "round trip median $(printf '%s\n' "${times[@]}" | median) s, longest $(printf '%s\n' "${times[@]}" | sort -g | tail -n 1) s;" \
    "client $(awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" 'BEGIN { printf "%.1f", 100 * t / hz / (b - a) }') % of a core" \
    "(load $load_before -> $(load))"
}

# ---- inside Xvfb: the client and the measurements --------------------------
if [ -n "$inside" ]; then
  "$BIN/VantrelSystemTrayIcon" runas >"$RUN_DIR/client.log" 2>&1 &
  client=$!
  holder=
  flood=
  finish_inside() {
    [ -z "$flood" ] || kill "$flood" 2>/dev/null || true
    if [ -n "$holder" ]; then
      # It ends the closed connections before it exits.
      kill "$holder" 2>/dev/null || true
      while kill -0 "$holder" 2>/dev/null; do sleep 0.1; done
    fi
    kill "$client" 2>/dev/null || true
  }
  trap finish_inside EXIT
  wait_for_login "$client"
  port=$(sed -n 's/^server_port=//p' "$VTL_DATA_DIR/plugin" | tr -d '"' | base64 -d | tr -dc 0-9)
  say "logged in (pid $client, listener port $port); settling ${settle}s"
  sleep "$settle"

  if [ "$time_wait" -gt 0 ]; then
    exec {held}< <("$build_dir/tests/time_wait_sockets" "$time_wait" & echo "pid $!"; wait)
    read -r _ holder <&"$held"
    read -r made <&"$held"
    say "closed connections in TIME_WAIT: $made"
  fi

  phase quiet "$client" "$port"

  # Another user's loop of connects and closes; it reports its count when ended.
  setpriv --reuid=65534 --regid=65534 --clear-groups bash -c '
    n=0
    trap "echo \$n > $0; exit 0" TERM
    while :; do
      if exec 3<>/dev/tcp/127.0.0.1/$1; then exec 3>&-; n=$((n + 1)); fi
    done 2>/dev/null' "$RUN_DIR/flood.count" "$port" &
  flood=$!
  flood_start=$EPOCHREALTIME
  phase flood "$client" "$port"
  kill "$flood" 2>/dev/null || say "the loop had ended early"
  wait "$flood" 2>/dev/null || true
  flood=
  flood_end=$EPOCHREALTIME
  count=$(cat "$RUN_DIR/flood.count" 2>/dev/null || echo 0)
  say "flood: another user made $count connections," \
    "$(awk -v n="$count" -v a="$flood_start" -v b="$flood_end" 'BEGIN { printf "%.0f", n / (b - a) }') a second"
  exit 0
fi

# ---- outside: the stack, a returning user, Xvfb -----------------------------
[ "$(id -u)" -eq 0 ] || { say "needs root: another user's loop runs through setpriv"; exit 2; }
BUILD_DIR=${build_dir#$ROOT/}
bench_describe "bench/listener/run.sh${args[*]:+ ${args[*]}}"
cmake --build "$build_dir" -j4 --target VantrelSystemTrayIcon max_plugin_standin remember_login time_wait_sockets >/dev/null
RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-listener-XXXXXX")
# The other user's loop writes its count here.
chmod 0777 "$RUN_DIR"
start_stack_for_returning_user
say "run folder $RUN_DIR"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inside --seconds "$seconds" \
  --time-wait "$time_wait" --pause "$pause" --settle "$settle" --build-dir "$build_dir"
say "load average at the end $(load)"
