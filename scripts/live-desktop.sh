# shellcheck shell=bash
# The live desktop that the live scripts (scripts/tour-client.sh,
# scripts/tour-kills.sh) drive the real tray client on: a private X display
# (Xvfb), openbox, a tray host (trayer), the local stack, and the waits,
# clicks, window look-ups, checks and screenshots they share. Sourced from the
# checkout's root, after the script set:
#   LIVE_NAME  the script's short name, at the head of each line it prints
#   RUN_DIR    its run folder (empty: a fresh one under $TMPDIR)
#   TIMEOUT    seconds of wall time per wait
# Each pass of a script sets pass and dir (its folder under $RUN_DIR);
# screenshots go to $RUN_DIR/shots, a failed check's evidence to $KEPT.
ROOT=$PWD
BUILD_DIR=${VTL_BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
BIN=$BUILD_DIR/bin
[ -n "${RUN_DIR:-}" ] || RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-$LIVE_NAME-XXXXXX")
mkdir -p "$RUN_DIR"
RUN_DIR=$(cd "$RUN_DIR" && pwd)
SHOTS=$RUN_DIR/shots
mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png
KEPT=$RUN_DIR/failed/$(date -u +%Y%m%dT%H%M%S)-$$
# The screen of a pass; start_desktop sets it.
SCREEN_W=1600
SCREEN_H=1000

for tool in Xvfb openbox trayer xdotool xprop; do
  command -v "$tool" >/dev/null || {
    echo "$LIVE_NAME: $tool is missing (scripts/setup-deps.sh installs it)" >&2
    exit 1
  }
done

failures=0
client_pid=
client_data=
pids=()
stack_started=
pass=stack
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# What the last condition saw, set by the conditions that can tell.
seen=

# Whether the process $1 is still one this script started. The number of
# one that ended (a client killed or quit earlier in the pass) names another
# process once the ids wrap around, within minutes on a busy machine: a
# test's client beside the tour, which would end by the signal and log
# nothing.
# An ended child not yet reaped (a zombie) no longer runs.
own_child() {
  local parent state
  read -r parent state < <(ps -o ppid=,stat= -p "$1" 2>/dev/null) || return 1
  [ "$parent" = "$$" ] && [ "${state#Z}" = "$state" ]
}

# Ends what the current pass started and still runs: the client, the tray
# host, the window manager and the X server.
stop_pass() {
  local pid
  for pid in "${pids[@]}"; do
    own_child "$pid" && kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  pids=()
  unset DISPLAY
  # The logs of a failed pass as they ended.
  if [ -n "${pass_failed:-}" ]; then
    cp -f "$RUN_DIR/$pass"/*.log "$KEPT/$pass/" 2>/dev/null || true
  fi
  pass_failed=
}

cleanup() {
  stop_pass
  if [ -n "$stack_started" ]; then
    VTL_STACK_DIR=$RUN_DIR/stack scripts/local-stack.sh stop >/dev/null 2>&1 || true
  fi
}

# Each line carries the seconds since the script began.
say() {
  echo "$LIVE_NAME[$pass] +${SECONDS}s: $*"
}

check() {
  local what=$1
  shift
  seen=
  if "$@"; then
    say "ok   $what"
  else
    fail "$what"
  fi
}

# Counts a failure, prints what the tour sees of the client and keeps it.
fail() {
  local report
  failures=$((failures + 1))
  say "FAIL $1"
  report=$({
    echo "FAIL $1"
    [ -z "$seen" ] || echo "saw: $seen"
    describe_client
  })
  sed 's/^/      /' <<<"$report"
  keep_failure "$report"
}

# The client's visible windows (size, place, maximised, title), the active
# window and the cursor.
describe_client() {
  local wid g state
  if [ -z "$client_pid" ]; then
    echo "no client started yet"
    return
  fi
  if client_ended; then
    echo "the client has ended"
    return
  fi
  for wid in $(client_windows); do
    g=$(geometry "$wid") || continue
    set -- $g
    [ "$3" -ge 8 ] || continue
    state=
    is_maximized "$wid" && state=" maximised"
    echo "window $wid ${3}x$4 at $1,$2$state \"$(xdotool getwindowname "$wid" 2>/dev/null)\""
  done
  echo "active window $(xdotool getactivewindow 2>/dev/null || echo none), cursor at $(cursor_at || echo '?')"
}

# Keeps a shot of the screen as the check failed, the pass's shots so far and
# its logs (again at the end of the pass), and shows the client's last lines.
keep_failure() {
  local kept=$KEPT/$pass n
  mkdir -p "$kept"
  n=$(printf '%02d' "$failures")
  echo "$1" >"$kept/fail-$n.txt"
  "$BIN/screen_grab" "$kept/fail-$n.png" >/dev/null 2>&1 || true
  cp -f "$SHOTS/$pass"-* "$kept/" 2>/dev/null || true
  cp -f "$RUN_DIR/$pass"/*.log "$kept/" 2>/dev/null || true
  pass_failed=1
  say "     kept in $kept; the client's last lines:"
  tail -n 8 "$RUN_DIR/$pass/client.log" 2>/dev/null | sed 's/^/      /' || true
}

# Polls the command until it succeeds, for at most $TIMEOUT seconds of wall
# time: on a busy machine each poll takes longer, the deadline does not move.
wait_for() {
  local deadline=$((SECONDS + TIMEOUT))
  while :; do
    if "$@"; then
      return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

shot() {
  "$BIN/screen_grab" "$SHOTS/$pass-$1.png" >/dev/null 2>&1 || say "no screenshot $1"
}

# ---- windows of the client ---------------------------------------------------

# "X Y W H" of a window.
geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" || return 1
  echo "$X $Y $WIDTH $HEIGHT"
}

# The client's visible windows (further search options in "$@"). A window that
# goes away while xdotool looks at it ends xdotool with an X error and no
# list, so such a search is made again.
client_windows() {
  local out try
  for try in 1 2 3 4 5; do
    if out=$(xdotool search --onlyvisible --pid "$client_pid" "$@" 2>"$RUN_DIR/search.err"); then
      echo "$out"
      return 0
    fi
    grep -q "X Error" "$RUN_DIR/search.err" || return 1
  done
  return 1
}

# The client's visible window of the given size ("" for any size), widest first.
client_window() {
  local size=$1 wid g best= bestw=0
  for wid in $(client_windows); do
    g=$(geometry "$wid") || continue
    set -- $g
    [ "$3" -ge 100 ] || continue
    if [ -n "$size" ] && [ "$3x$4" != "$size" ]; then
      continue
    fi
    if [ "$3" -gt "$bestw" ]; then
      bestw=$3
      best=$wid
    fi
  done
  [ -n "$best" ] && echo "$best"
}

# The client's visible window whose title is $1.
titled_window() {
  client_windows --all --name "^$1\$" | head -n 1
}

# The tray icon: the client's small window that the tray host embeds.
tray_icon() {
  local wid g
  for wid in $(client_windows); do
    g=$(geometry "$wid") || continue
    set -- $g
    if [ "$3" -ge 8 ] && [ "$3" -le 64 ] && [ "$4" -ge 8 ] && [ "$4" -le 64 ]; then
      echo "$wid"
      return 0
    fi
  done
  return 1
}

# True when exactly $2 visible windows of the client have the size $1.
windows_of_size() {
  local wid g count=0
  for wid in $(client_windows); do
    g=$(geometry "$wid") || continue
    set -- "$1" "$2" $g
    [ "$5x$6" = "$1" ] && count=$((count + 1))
  done
  [ "$count" -eq "$2" ]
}

client_ended() {
  ! own_child "$client_pid"
}

found() {
  local out
  out=$("$@") && [ -n "$out" ]
}

gone() {
  ! found "$@"
}

is_maximized() {
  xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q '_NET_WM_STATE_MAXIMIZED'
}

has_size() {
  local want=$2 g
  g=$(geometry "$1") || return 1
  set -- $g
  [ "$3x$4" = "$want" ]
}

# Notes in $seen the size, place and state of the main window $1.
note_main() {
  local g state=normal
  g=$(geometry "$1") || {
    seen="the main window $1 has no geometry"
    return
  }
  set -- "$1" $g
  is_maximized "$1" && state=maximised
  seen="the main window ${4}x$5 at $2,$3, $state"
}

main_at_own_size() {
  local wid
  seen="no main window"
  wid=$(client_window "") || return 1
  note_main "$wid"
  has_size "$wid" 1350x800 && ! is_maximized "$wid"
}

# "X Y" of the mouse cursor.
cursor_at() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell 2>/dev/null)" || return 1
  echo "$X $Y"
}

click_in() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Makes the input "$1" (a command line of words without spaces), then waits
# up to $2 seconds for the command that follows to hold; again until $TIMEOUT
# seconds have passed: a busy machine may lose input, or take it before the
# window that needs it is there.
act_until() {
  local act=$1 wait=$2 deadline=$((SECONDS + TIMEOUT))
  shift 2
  while [ "$SECONDS" -lt "$deadline" ]; do
    $act || true
    TIMEOUT=$wait wait_for "$@" && return 0
  done
  return 1
}

# Clicks the tray icon: "xdotool click" arguments.
tray_icon_click() {
  local icon
  icon=$(tray_icon) || return 1
  xdotool mousemove --window "$icon" 6 6 click "$@" 2>/dev/null
}

logged_in() {
  VTL_DATA_DIR=$client_data "$BIN/max_plugin_standin" --timeout 5000 login 2>/dev/null | grep -Eq '"is_login": *true'
}

# Gives window $1 the keyboard and waits until the desktop says it has it.
focus() {
  [ -n "$1" ] || return 1
  xdotool windowactivate "$1" 2>/dev/null || true
  TIMEOUT=20 wait_for is_active "$1"
}

is_active() {
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

# Opens the tray icon's menu and prints the menu window; a right click lost
# on a busy machine is tried again.
open_tray_menu() {
  act_until "tray_icon_click 3" 10 found client_window 232x262 && client_window 232x262
}

# Requests of one method the render service stand-in recorded so far.
recorded() {
  local count
  count=$(grep -c "\"method\":\"$1\"" "$VTL_STACK_RECORD" 2>/dev/null) || true
  echo "${count:-0}"
}

# The stand-in recorded more than $2 requests of method $1.
recorded_more() {
  [ "$(recorded "$1")" -gt "$2" ]
}

# Has the plug-in stand-in hand a scene over and waits until the client
# reported its upload and fetched its task list twice since: the under-way
# list then shows the task's row, which stays still, its render waiting for
# steps that the tour never takes.
hand_over_scene() {
  local reports polls
  mkdir -p "$dir/scene"
  head -c 65536 /dev/urandom >"$dir/scene/room.max"
  reports=$(recorded rpcQNUploadSucceedNotify)
  HOME=$dir/home TMPDIR=$dir/tmp VTL_DATA_DIR=$client_data \
    "$BIN/max_plugin_standin" --timeout 30000 submit "$dir/scene" room.max Cam01 >/dev/null || return 1
  wait_for recorded_more rpcQNUploadSucceedNotify "$reports" || return 1
  polls=$(recorded rpcSyncAssert)
  wait_for recorded_more rpcSyncAssert $((polls + 1))
}

# Grabs region "X Y W H" of window $1 into $SHOTS/$pass-$2.png and prints the
# figures of screen_grab; with $4, an earlier grab, also the difference to it.
grab_region() {
  local wid=$1 name=$2 g
  g=$(geometry "$wid") || return 1
  set -- "$wid" "$name" $3 $g "${4:-}"
  "$BIN/screen_grab" "$SHOTS/$pass-$2.png" $(($7 + $3)) $(($8 + $4)) "$5" "$6" ${11:+"${11}"} 2>/dev/null
}

# One figure ("spread", "difference") of a grab_region output.
figure() {
  sed -n "s/^$1 //p"
}

# The region of window $1 holds something drawn (a spread of at least $4,
# default 20: not one plain colour) and looks the same in two grabs one after
# the other: the window painted it.
region_drawn_still() {
  local spread diff least=${4:-20}
  grab_region "$1" "$2" "$3" >/dev/null || return 1
  diff=$(grab_region "$1" "$2-again" "$3" "$SHOTS/$pass-$2.png" | figure difference)
  spread=$(grab_region "$1" "$2" "$3" | figure spread)
  seen="$2: spread ${spread:-?} (at least $least), difference ${diff:-?} between two grabs (at most 2)"
  [ -n "$spread" ] && [ "$spread" -ge "$least" ] && [ -n "$diff" ] && [ "$diff" -ge 0 ] && [ "$diff" -le 2 ]
}

# The region of window $1 looks like the earlier grab $SHOTS/$pass-$2.png.
region_like() {
  local diff
  diff=$(grab_region "$1" "$3" "$4" "$SHOTS/$pass-$2.png" | figure difference)
  seen="$3: difference ${diff:-?} to $2 (at most 4)"
  [ -n "$diff" ] && [ "$diff" -ge 0 ] && [ "$diff" -le 4 ]
}

# The root window names a window manager's check window (xprop exits 0 when
# the property is missing, so its text is what tells).
window_manager_up() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id #'
}

# openbox started until it holds the display: on a busy machine it may give
# up opening a display that has only just come up.
start_window_manager() {
  local try wm
  for try in 1 2 3; do
    openbox --sm-disable >>"$dir/openbox.log" 2>&1 &
    wm=$!
    pids+=("$wm")
    wait_for window_manager_or_gone "$wm" && window_manager_up && return 0
    say "the window manager ended at its start (try $try); starting it again"
  done
  return 1
}

# trayer started until its panel shows: on a busy machine openbox, though it
# already names itself the window manager, may never map a panel asked for
# during its own start, and the panel then stays unmapped for good. Each try
# waits twice as long as the one before, all within the tour's time-out.
start_tray_host() {
  local try=0 wait=10 tray deadline=$((SECONDS + TIMEOUT))
  while [ "$SECONDS" -lt "$deadline" ]; do
    try=$((try + 1))
    trayer --edge "$1" --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
      --SetDockType true --SetPartialStrut true --transparent false >>"$dir/trayer.log" 2>&1 &
    tray=$!
    pids+=("$tray")
    TIMEOUT=$wait wait_for tray_host_shown_or_gone "$tray"
    found xdotool search --onlyvisible --class trayer && return 0
    own_child "$tray" && kill "$tray" 2>/dev/null || true
    wait "$tray" 2>/dev/null || true
    say "the tray host's panel did not show (try $try); starting it again"
    wait=$((wait * 2))
  done
  return 1
}

tray_host_shown_or_gone() {
  found xdotool search --onlyvisible --class trayer || ! own_child "$1"
}

window_manager_or_gone() {
  window_manager_up || ! own_child "$1"
}

exit_from_tray_menu() {
  act_until click_exit_in_tray_menu 20 client_ended && return 0
  seen="the client still runs"
  return 1
}

click_exit_in_tray_menu() {
  local menu
  menu=$(TIMEOUT=20 open_tray_menu) || return 1
  click_in "$menu" 116 222
}

# ---- one pass: display, window manager, tray host, client ------------------

# A free X display of $1 (WIDTHxHEIGHT) with openbox and a tray host at the
# edge $2, for the pass in $dir; DISPLAY names it. A part that does not start
# is a failed check.
start_desktop() {
  local size=$1 edge=$2 display_file=$dir/display
  SCREEN_W=${size%x*}
  SCREEN_H=${size#*x}
  # The server picks a free display and writes its number.
  Xvfb -displayfd 3 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp 3>"$display_file" \
    >"$dir/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for test -s "$display_file" || {
    fail "the X server did not start (see $dir/xvfb.log)"
    return 1
  }
  export DISPLAY=:$(head -n 1 "$display_file")
  start_window_manager || {
    fail "the window manager did not start (see $dir/openbox.log)"
    return 1
  }
  start_tray_host "$edge" || {
    fail "the tray host did not start (see $dir/trayer.log)"
    return 1
  }
}

# The account the client remembers in the pass's data root; "$@" adds
# remember_login's options (--no-auto-login, --skin N).
remember_account() {
  HOME=$dir/home TMPDIR=$dir/tmp VTL_DATA_DIR=$client_data \
    "$BIN/remember_login" --phone 13800000000 --password vantrel-test --save-dir "$dir/results" "$@"
}

# Starts the client of the pass on the display; its output goes to
# $dir/client.log (appended: a pass may start it more than once).
start_client() {
  # "runas" keeps the client this script's child.
  HOME=$dir/home TMPDIR=$dir/tmp VTL_DATA_DIR=$client_data QT_QPA_PLATFORM=xcb \
    "$BIN/VantrelSystemTrayIcon" runas >>"$dir/client.log" 2>&1 &
  client_pid=$!
  pids+=("$client_pid")
}

# The local stack in $RUN_DIR/stack, its environment exported: polled every
# second, its render simulation standing still until a step is asked for
# (render_step). VTL_STACK_ADVERTS is the caller's.
start_stack() {
  local stack_env
  export VTL_BUILD_DIR=$BUILD_DIR
  export VTL_STACK_DIR=$RUN_DIR/stack
  export VTL_STACK_NO_BUILD=1
  export VTL_STACK_POLL_SECONDS=1
  export VTL_STACK_STEP_MS=3600000
  rm -rf "$VTL_STACK_DIR"
  stack_started=1
  stack_env=$(scripts/local-stack.sh start)
  eval "$stack_env"
}

# A POST of the body $2 to the path $1 of the stand-in's web host (plain HTTP
# on loopback, which bash speaks itself): true on a 200.
stack_post() {
  local address=${VTL_STACK_WEB#http://} reply=
  exec 3<>"/dev/tcp/${address%:*}/${address##*:}" || return 1
  printf 'POST %s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "$1" "$address" "${#2}" "$2" >&3
  read -r -t 10 reply <&3 || true
  exec 3<&- 3>&-
  [[ $reply == "HTTP/1.1 200"* ]]
}

# One step of the stand-in's render simulation.
render_step() {
  stack_post /__step ""
}

# The script's summary: exit status 1 when a check failed.
finish() {
  pass=all
  say "screenshots in $SHOTS"
  if [ "$failures" -gt 0 ]; then
    say "$failures check(s) failed; kept in $KEPT"
    exit 1
  fi
  say "every check held"
}
