#!/usr/bin/env bash
# A user's tour of the real tray client under a window manager, against the
# local stack (scripts/local-stack.sh): a private X display (Xvfb), openbox,
# a tray host (trayer) once at the top and once at the bottom of the screen,
# and the client driven with xdotool clicks and keys. It checks what a user
# meets that the offscreen tests cannot show:
#
#   - the login window's button logs in;
#   - the main window opens at 1350 x 800 and reopens so after × and after
#     minimising (from the tray icon); maximised, it reopens maximised after ×,
#     and restore gives 1350 x 800 back;
#   - a scene handed over by the plug-in stand-in shows a row under way whose
#     action buttons still lie inside the list after maximise and restore;
#   - the row's 任务详情 opens the detail view with its cards' "more" buttons
#     and its pager buttons drawn at their sizes;
#   - the title bar drags the window;
#   - the tray menu opens 227 left of and 267 above the cursor, moved only as
#     far as it must to lie on the screen, with the tray at either edge;
#   - the file dialogs of the settings and model pages are light, readable
#     windows, and choosing a file leaves the main window where it was;
#   - a model file with a long name leaves the main window at 1350 x 800
#     after × and the tray icon;
#   - Enter closes a message box;
#   - on this desktop without a compositing manager, the main window shows
#     dimmed under the message box's veil, not black, and the tool tip and
#     the skin picker stand in no black box;
#   - on a screen of 1366 x 768 (a pass of its own), the maximised window
#     fills the area that the tray leaves, square to its corners, also with
#     the model page's file chosen and after × and the tray icon; every page
#     then shows its top, however far the model page was scrolled; restore
#     gives 1350 x 800 back.
#
# Each pass runs in another skin. Screenshots of every step go to
# $RUN_DIR/shots; the client's log of each pass to $RUN_DIR/<pass>/client.log.
# A failed check prints what the tour saw of the client's windows and keeps a
# shot of the screen, the pass's shots and its logs in
# $RUN_DIR/failed/<time>-<pid>/<pass>, which later runs leave alone.
#
# From the environment: VTL_BUILD_DIR (default build), VTL_TOUR_DIR (the run
# folder; default a fresh one under $TMPDIR), VTL_TOUR_TIMEOUT (seconds of
# wall time per wait, default 120; a wait ends as soon as its condition holds).
# Exit status 0 when every check held.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${VTL_BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
BIN=$BUILD_DIR/bin
TIMEOUT=${VTL_TOUR_TIMEOUT:-120}
RUN_DIR=${VTL_TOUR_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/vantrel-tour-XXXXXX")}
mkdir -p "$RUN_DIR"
RUN_DIR=$(cd "$RUN_DIR" && pwd)
SHOTS=$RUN_DIR/shots
mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png
KEPT=$RUN_DIR/failed/$(date -u +%Y%m%dT%H%M%S)-$$
# The screen of a pass; run_pass sets it.
SCREEN_W=1600
SCREEN_H=1000

for tool in Xvfb openbox trayer xdotool xprop; do
  command -v "$tool" >/dev/null || {
    echo "tour: $tool is missing (scripts/setup-deps.sh installs it)" >&2
    exit 1
  }
done

failures=0
client_pid=
pids=()
stack_started=
# Ends what the current pass started: the client, the tray host, the window
# manager and the X server.
stop_pass() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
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
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Each line carries the seconds since the tour began.
say() {
  echo "tour[$pass] +${SECONDS}s: $*"
}

# What the last condition saw, set by the conditions that can tell.
seen=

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

# True when window $1 lies right of and below the point ($2, $3).
moved_down_right() {
  local x=$2 y=$3 g
  g=$(geometry "$1") || return 1
  set -- $g
  [ "$1" -gt "$x" ] && [ "$2" -gt "$y" ]
}

client_ended() {
  ! kill -0 "$client_pid" 2>/dev/null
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

main_maximized() {
  local wid
  seen="no main window"
  wid=$(client_window "") || return 1
  note_main "$wid"
  is_maximized "$wid"
}

# "X Y" of the mouse cursor.
cursor_at() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell 2>/dev/null)" || return 1
  echo "$X $Y"
}

# The menu window $1 lies 227 left of and 267 above the cursor, moved only as
# far as it must to lie wholly on the screen (the whole screen: a tray's
# panel does not push it up).
menu_at_its_place() {
  local g c x y
  g=$(geometry "$1") || return 1
  c=$(cursor_at) || return 1
  set -- $c $g
  x=$(($1 - 227))
  y=$(($2 - 267))
  x=$((x < 0 ? 0 : x > SCREEN_W - $5 ? SCREEN_W - $5 : x))
  y=$((y < 0 ? 0 : y > SCREEN_H - $6 ? SCREEN_H - $6 : y))
  seen="the menu at $3,$4, its place $x,$y"
  [ "$3 $4" = "$x $y" ]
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

# Opens the main menu's page at row height $2 of the main window $1, then
# clicks at ($3, $4) until the command that follows holds; each try picks the
# page again, in case the click on its row was lost.
click_on_page_until() {
  local wid=$1 row=$2 x=$3 y=$4
  shift 4
  act_until "click_on_page $wid $row $x $y" 5 "$@"
}

click_on_page() {
  click_in "$1" 100 "$2"
  click_in "$1" "$3" "$4"
}

# Double-clicks the tray icon until the command that follows holds: on a busy
# machine the two clicks may come too far apart to make a double click, and
# reopening an open window again changes nothing.
reopen_from_tray() {
  act_until "tray_icon_click --repeat 2 --delay 80 1" 10 "$@"
}

# Clicks the tray icon: "xdotool click" arguments.
tray_icon_click() {
  local icon
  icon=$(tray_icon) || return 1
  xdotool mousemove --window "$icon" 6 6 click "$@" 2>/dev/null
}

# The title bar's window buttons of the main window $1 are drawn and still, so
# that a click lands on the button the window shows there (after a maximise
# or a restore the window lays itself out anew). Their thin strokes on a light
# title make a small spread; an area not yet painted has none.
title_buttons_ready() {
  local g
  g=$(geometry "$1") || return 1
  set -- "$1" $g
  region_drawn_still "$1" title-buttons "$(($4 - 140)) 17 120 30" 4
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

# A file dialog opened by a click: it must be a light window with its entries
# readable, not one left black by the page's transparent sheets.
file_dialog_readable() {
  local title=$1 wid g light
  wait_for found titled_window "$title" || return 1
  wid=$(titled_window "$title")
  wait_for has_size_at_least "$wid" || return 1
  g=$(geometry "$wid")
  set -- $g
  light=$("$BIN/screen_grab" "$SHOTS/$pass-dialog-$title.png" "$1" "$2" "$3" "$4" | sed -n 's/^lightness //p')
  say "    $title: ${3}x$4 at $1,$2, lightness ${light:-?}"
  [ -n "$light" ] && [ "$light" -ge 128 ]
}

has_size_at_least() {
  local g
  g=$(geometry "$1") || return 1
  set -- $g
  [ "$3" -ge 300 ] && [ "$4" -ge 200 ]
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

# A model file whose name is far wider than the window, chosen in the model
# page's file dialog: its summary is cut to its place, so the main window keeps
# its width and × and the tray icon reopen it at 1350 x 800 (a summary that
# widened the window had them reopen it maximised). The choice is emptied
# again with the delete button at the count bar's right end, where a long
# name puts it.
choose_long_model_name() {
  local main name
  name=$(printf 'living_room_final_lighting_revision_%.0s' 1 2 3 4 5 6)27.max
  head -c 4096 /dev/urandom >"$dir/models/$name"
  main=$(client_window "")
  click_on_page_until "$main" 246 470 414 found titled_window "请选择3dsMax文件" || true
  focus "$(titled_window "请选择3dsMax文件")" || true
  xdotool type --delay 10 "$dir/models/$name"
  xdotool key Return
  wait_for gone titled_window "请选择3dsMax文件" || close_dialog "请选择3dsMax文件"
  xdotool mousemove --window "$main" 700 600
  shot 09a-long-model-name
  click_in "$main" 1310 32
  wait_for gone client_window "" || true
  reopen_from_tray found client_window "" || true
  check "reopened from the tray after a long model file name at 1350 x 800" wait_for main_at_own_size
  shot 09b-long-model-name-reopened
  main=$(client_window "")
  click_in "$main" 782 530
}

# ---- regions of the main window -----------------------------------------------

# The action buttons (任务详情, 单号复制, 更多操作) at the right end of the
# under-way list's first row, in the main window at 1350 x 800.
ROW_ACTIONS="1140 155 170 75"

# Grabs region "X Y W H" of window $1 into $SHOTS/$pass-$2.png and prints the
# figures of screen_grab; with $4, an earlier grab, also the difference to it.
grab_region() {
  local wid=$1 name=$2 g
  g=$(geometry "$wid") || return 1
  set -- "$wid" "$name" $3 $g "${4:-}"
  "$BIN/screen_grab" "$SHOTS/$pass-$2.png" $(($7 + $3)) $(($8 + $4)) "$5" "$6" ${11:+"${11}"} 2>/dev/null
}

# In the detail view of the main window at 1350 x 800: the "more" button of
# the first card, then the four pager buttons under the cards, 24 x 24 each
# around the button's middle.
DETAIL_BUTTONS=("441 154 24 24" "237 724 24 24" "278 724 24 24" "416 724 24 24" "456 724 24 24")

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

# Every button of DETAIL_BUTTONS in window $1 draws its picture at its size:
# a button squeezed to a few pixels leaves its place nearly plain.
detail_buttons_drawn() {
  local i spread spreads= ok=0
  for i in "${!DETAIL_BUTTONS[@]}"; do
    spread=$(grab_region "$1" "detail-button-$i" "${DETAIL_BUTTONS[$i]}" | figure spread)
    spreads="$spreads ${spread:-?}"
    [ -n "$spread" ] && [ "$spread" -ge 16 ] || ok=1
  done
  echo "$spreads" >"$SHOTS/$pass-detail-spreads"
  seen="spreads of the detail view's buttons:$spreads (each at least 16)"
  return $ok
}

# ---- translucent windows without a compositing manager ----------------------
# openbox blends no window over another: a translucent window's transparent
# pixels show black unless the client cut the window to its shape, and a veil
# shows black unless it paints the window beneath.

# The skin button in the title bar of the main window at 1350 x 800.
SKIN_BUTTON="1181 31"
# The menu rows of the main window, which a dialog's veil covers.
VEILED="20 140 170 270"

# The client's visible window of height $1, any width.
client_window_high() {
  local height=$1 wid g
  for wid in $(client_windows); do
    g=$(geometry "$wid") || continue
    set -- $g
    if [ "$4" = "$height" ]; then
      echo "$wid"
      return 0
    fi
  done
  return 1
}

# "X Y" of the top corners of window $1, one a line: 6 x 16 pixels each,
# outside a pop-up's bubble.
corner_points() {
  local g
  g=$(geometry "$1") || return 1
  set -- $g
  echo "$1 $2"
  echo "$(($1 + $3 - 6)) $2"
}

# Grabs the corners of the list $2 as $SHOTS/$pass-$1-N.png; with $3, grabs
# them again (the pop-up closed) and prints the largest difference between
# the two grabs of a corner.
grab_corners() {
  local name=$1 corners=$2 again=${3:-} i=0 most=0 diff xy
  while read -r xy; do
    if [ -n "$again" ]; then
      diff=$("$BIN/screen_grab" "$SHOTS/$pass-$name-$i-closed.png" $xy 6 16 "$SHOTS/$pass-$name-$i.png" |
        figure difference)
      [ -n "$diff" ] && [ "$diff" -ge 0 ] || return 1
      [ "$diff" -le "$most" ] || most=$diff
    else
      "$BIN/screen_grab" "$SHOTS/$pass-$name-$i.png" $xy 6 16 >/dev/null || return 1
    fi
    i=$((i + 1))
  done <<<"$corners"
  [ -z "$again" ] || echo "$most"
}

# Opens a pop-up with the command $3, finds it as the client's window of
# height $2 and closes it with the command $4: its corners look as they do
# once it closed.
popup_in_no_black_box() {
  local name=$1 height=$2 open=$3 close=$4 popup corners most
  "$open"
  wait_for found client_window_high "$height" || return 1
  popup=$(client_window_high "$height")
  # Let it paint before the grab.
  sleep 0.5
  corners=$(corner_points "$popup") || return 1
  shot "$name"
  grab_corners "$name" "$corners" || return 1
  "$close"
  wait_for gone client_window_high "$height" || return 1
  most=$(grab_corners "$name" "$corners" again) || return 1
  say "    $name: corners differ by $most from the window beneath"
  [ "$most" -le 6 ]
}

hover_skin_button() {
  xdotool mousemove --window "$main" $SKIN_BUTTON
}

# The tool tip goes when the pointer leaves its button.
pointer_away() {
  xdotool mousemove --window "$main" 700 790
}

escape() {
  xdotool key Escape
}

click_skin_button() {
  click_in "$main" $SKIN_BUTTON
}

# The main window's menu under a veil keeps at least a quarter of the
# lightness and the contrast it had before ($1, the figures of a grab of
# VEILED before the veil): a veil shown black has neither.
veiled_not_black() {
  local before=$1 light spread
  veiled=$(grab_region "$main" veiled "$VEILED") || return 1
  light=$(figure lightness <<<"$veiled")
  spread=$(figure spread <<<"$veiled")
  [ -n "$light" ] && [ -n "$spread" ] &&
    [ $((light * 4)) -ge "$(figure lightness <<<"$before")" ] &&
    [ $((spread * 4)) -ge "$(figure spread <<<"$before")" ] && [ "$spread" -gt 0 ]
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
    kill "$tray" 2>/dev/null
    wait "$tray" 2>/dev/null || true
    say "the tray host's panel did not show (try $try); starting it again"
    wait=$((wait * 2))
  done
  return 1
}

tray_host_shown_or_gone() {
  found xdotool search --onlyvisible --class trayer || ! kill -0 "$1" 2>/dev/null
}

window_manager_or_gone() {
  window_manager_up || ! kill -0 "$1" 2>/dev/null
}

# ---- one pass: display, window manager, tray, client --------------------------

# A pass on a screen of $3 (default 1600x1000) with the tray at the edge $1 and
# the skin $2: the whole tour on the large screen, the maximised window's
# checks on a smaller one.
run_pass() {
  local edge=$1 skin=$2 size=${3:-1600x1000} dir display_file login
  SCREEN_W=${size%x*}
  SCREEN_H=${size#*x}
  pass=$edge-skin$skin
  [ "$size" = 1600x1000 ] || pass=$pass-$size
  dir=$RUN_DIR/$pass
  rm -rf "$dir"
  mkdir -p "$dir/home" "$dir/data" "$dir/tmp" "$dir/results" "$dir/models"
  head -c 4096 /dev/urandom >"$dir/models/chair.max"
  client_data=$dir/data
  client_pid=

  # A free display: the server picks it and writes its number.
  display_file=$dir/display
  Xvfb -displayfd 3 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp 3>"$display_file" \
    >"$dir/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for test -s "$display_file" || {
    fail "the X server did not start (see $dir/xvfb.log)"
    return
  }
  export DISPLAY=:$(head -n 1 "$display_file")
  start_window_manager || {
    fail "the window manager did not start (see $dir/openbox.log)"
    return
  }
  start_tray_host "$edge" || {
    fail "the tray host did not start (see $dir/trayer.log)"
    return
  }

  HOME=$dir/home TMPDIR=$dir/tmp VTL_DATA_DIR=$dir/data \
    "$BIN/remember_login" --phone 13800000000 --password vantrel-test --save-dir "$dir/results" \
    --no-auto-login --skin "$skin"
  # "runas" keeps the client this script's child.
  HOME=$dir/home TMPDIR=$dir/tmp VTL_DATA_DIR=$dir/data QT_QPA_PLATFORM=xcb \
    "$BIN/VantrelSystemTrayIcon" runas >"$dir/client.log" 2>&1 &
  client_pid=$!
  pids+=("$client_pid")
  say "client started (pid $client_pid) on $DISPLAY, tray at the $edge, skin $skin"

  # Login: the fields hold the remembered account; the button logs in.
  if ! wait_for found client_window 412x522; then
    fail "no login window"
    return
  fi
  shot 01-login
  login=$(client_window 412x522)
  click_in "$login" 206 383
  check "the login button logs in" wait_for logged_in
  if ! logged_in; then
    return
  fi
  check "the main window opens at 1350 x 800" wait_for main_at_own_size
  if ! client_window "" >/dev/null; then
    fail "no main window"
    return
  fi
  if [ "$size" = 1600x1000 ]; then
    tour_main_window
  else
    tour_small_screen
  fi
}

# The whole tour of the main window, its pop-ups, its pages' dialogs and the
# tray menu on the large screen.
tour_main_window() {
  local menu main main_pos g i veil_before veiled=
  main=$(client_window "")
  shot 02-main
  check "the plug-in stand-in hands a scene over; its row is under way" hand_over_scene
  shot 02b-row

  # × hides the window to the tray; a double click on the icon reopens it.
  wait_for title_buttons_ready "$main" || true
  click_in "$main" 1310 32
  check "× hides the main window" wait_for gone client_window ""
  check "reopened from the tray after × at 1350 x 800" reopen_from_tray main_at_own_size
  shot 03-reopened
  main=$(client_window "")
  wait_for title_buttons_ready "$main" || true
  click_in "$main" 1230 32
  check "minimising hides the main window" wait_for gone client_window ""
  check "reopened from the tray after minimising at 1350 x 800" reopen_from_tray main_at_own_size
  main=$(client_window "")

  # Maximise and restore with the title button; the row's action buttons are
  # where they were before, not cut off by rows as wide as the maximised list.
  xdotool mousemove --window "$main" 700 790
  check "the under-way row shows its action buttons" \
    wait_for region_drawn_still "$main" row-actions-before "$ROW_ACTIONS"
  click_title_button 80
  check "the maximise button maximises" wait_for main_maximized
  shot 04-maximised
  close_and_reopen_maximised main_maximized
  shot 04b-reopened-maximised
  click_title_button 80
  check "the restore button gives 1350 x 800 back" wait_for main_at_own_size
  shot 05-restored
  main=$(client_window "")
  xdotool mousemove --window "$main" 700 790
  check "after the restore the row's action buttons lie inside the list" \
    wait_for region_like "$main" row-actions-before row-actions-restored "$ROW_ACTIONS"
  # The row's 任务详情 opens the detail view: its buttons at their sizes.
  click_in "$main" 1174 180
  xdotool mousemove --window "$main" 700 790
  check "the detail view's buttons at their sizes" wait_for detail_buttons_drawn "$main"
  say "    spreads of the detail view's buttons:$(cat "$SHOTS/$pass-detail-spreads" 2>/dev/null)"
  shot 05c-detail

  # Pop-ups on this desktop without a compositor: nothing black around them.
  main=$(client_window "")
  check "the tool tip stands in no black box" popup_in_no_black_box 12-tool-tip 55 hover_skin_button pointer_away
  check "the skin picker stands in no black box" popup_in_no_black_box 13-skin-picker 228 click_skin_button escape

  # The title bar drags the window while the button is held. The desktop
  # takes the move over some time after the press: the first step waits for it.
  main_pos=$(geometry "$main" | cut -d' ' -f1,2)
  xdotool mousemove --window "$main" 560 32 mousedown 1
  xdotool mousemove_relative -- 15 10
  wait_for moved_down_right "$main" $main_pos || true
  for i in 1 2 3; do
    xdotool mousemove_relative -- 15 10
  done
  xdotool mouseup 1
  check "the title bar drags the window" moved_down_right "$main" $main_pos
  shot 06-dragged

  # The tray menu at its place beside the cursor, moved only onto the screen.
  if menu=$(open_tray_menu); then
    shot 07-tray-menu
    check "the tray menu at its place ($(geometry "$menu"), cursor $(cursor_at))" menu_at_its_place "$menu"
    xdotool key Escape
    wait_for gone client_window 232x262 || true
  else
    fail "the tray menu did not open"
  fi

  # Settings page: the folder choice.
  main=$(client_window "")
  click_on_page_until "$main" 402 726 210 found titled_window "请选择默认下载路径" || true
  check "the folder dialog is a readable window" file_dialog_readable "请选择默认下载路径"
  shot 08-folder-dialog
  close_dialog "请选择默认下载路径"

  choose_long_model_name
  main=$(client_window "")

  # Model page: a file chosen through the dialog leaves the window in place.
  main_pos=$(geometry "$main" | cut -d' ' -f1,2)
  click_on_page_until "$main" 246 470 414 found titled_window "请选择3dsMax文件" || true
  check "the model file dialog is a readable window" file_dialog_readable "请选择3dsMax文件"
  shot 09-model-dialog
  focus "$(titled_window "请选择3dsMax文件")" || true
  xdotool type --delay 20 "$dir/models/chair.max"
  xdotool key Return
  wait_for gone titled_window "请选择3dsMax文件" || close_dialog "请选择3dsMax文件"
  for i in 1 2 3 4; do
    xdotool mousemove_relative -- 40 30
  done
  xdotool mousemove --window "$main" 700 600
  shot 10-model-chosen
  check "the main window stays in place after a file choice" \
    test "$(geometry "$main" | cut -d' ' -f1,2)" = "$main_pos"

  # Settings page again: clearing the cache ends in a message box, which Enter
  # closes once it has the keyboard.
  click_in "$main" 100 402
  xdotool mousemove --window "$main" 700 790
  veil_before=$(grab_region "$main" veiled-before "$VEILED") || true
  if click_on_page_until "$main" 402 676 497 windows_of_size 1350x800 2; then
    shot 11-message-box
    check "the main window shows dimmed under the message box's veil, not black" \
      wait_for veiled_not_black "$veil_before"
    say "    menu before the veil: lightness $(figure lightness <<<"$veil_before") spread $(figure spread <<<"$veil_before");" \
      "under it: lightness $(figure lightness <<<"$veiled") spread $(figure spread <<<"$veiled")"
    focus "$(message_box "$main")" || true
    xdotool key Return
    check "Enter closes the message box" wait_for windows_of_size 1350x800 1
  else
    fail "no message box after clearing the cache"
  fi

  # Exit from the tray menu; a click lost before the menu took the mouse is
  # made again on a menu opened anew.
  check "exit from the tray menu ends the client" exit_from_tray_menu
}

# On a screen smaller than the normal window: maximised, the window fills the
# area that the tray leaves, square to its corners, on the model page with a
# file chosen (its tallest page) and again after × and the tray icon; every
# page then shows its top as in the window at 1350 x 800, where nothing
# scrolls, however far another page was scrolled. Restore gives 1350 x 800
# back.
tour_small_screen() {
  local main
  main=$(client_window "")
  shot 02-main
  click_on_page_until "$main" 246 470 414 found titled_window "请选择3dsMax文件" || true
  focus "$(titled_window "请选择3dsMax文件")" || true
  xdotool type --delay 20 "$dir/models/chair.max"
  xdotool key Return
  wait_for gone titled_window "请选择3dsMax文件" || close_dialog "请选择3dsMax文件"
  check "the top of every page at 1350 x 800 with a model file chosen" grab_page_tops "$main"
  click_in "$main" 100 246
  click_title_button 80
  check "maximised on the model page, the window fills the free area ($(work_area))" \
    wait_for main_fills_work_area
  main=$(client_window "")
  check "the maximised window is square to its corners" wait_for square_corners "$main"
  shot 03-maximised-model-page
  # Down to the model page's foot, as a user scrolls to its start button.
  xdotool mousemove --window "$main" 700 400 click --repeat 10 5
  shot 03b-model-page-scrolled
  check "maximised, every page shows its top after a model file was chosen" page_tops_shown "$main"
  close_and_reopen_maximised main_fills_work_area
  shot 04-reopened-maximised
  main=$(client_window "")
  check "reopened maximised, every page shows its top" page_tops_shown "$main"
  click_title_button 80
  check "the restore button gives 1350 x 800 back" wait_for main_at_own_size
  shot 05-restored
  check "exit from the tray menu ends the client" exit_from_tray_menu
}

# The menu rows of the main window, rows 0 to 5, at their height in it; and
# the top-left of a page, right of the menu and under the title bar, the same
# in the window at 1350 x 800 and maximised.
MENU_ROWS=(142 194 246 298 350 402)
PAGE_TOP="230 84 300 40"

# Opens every page of the main window $1 in turn and grabs its top as
# page-top-N. A page's top must differ from the one before, so that a click on
# a row that a busy machine lost is made again; 渲染中 and 已完成, whose tops
# look alike, are told apart by nothing else.
grab_page_tops() {
  local row
  for row in "${!MENU_ROWS[@]}"; do
    act_until "click_in $1 100 ${MENU_ROWS[$row]}" 5 page_top_grabbed "$1" "$row" || return 1
  done
}

page_top_grabbed() {
  region_drawn_still "$1" "page-top-$2" "$PAGE_TOP" 4 || return 1
  [ "$2" -le 1 ] || ! region_like "$1" "page-top-$(($2 - 1))" "page-top-$2-again" "$PAGE_TOP"
}

# Opens every page of the main window $1 in turn: each shows its top as in
# its grab page-top-N.
page_tops_shown() {
  local row
  for row in "${!MENU_ROWS[@]}"; do
    if ! act_until "click_in $1 100 ${MENU_ROWS[$row]}" 5 \
      region_like "$1" "page-top-$row" "page-top-$row-maximised" "$PAGE_TOP"; then
      seen="page $row: $seen"
      return 1
    fi
  done
}

# Each corner of the maximised window $1 looks as its edge 24 pixels further
# in: a rounded corner cut out of the window shows the desktop there instead.
square_corners() {
  local g w h corner diff most=0
  g=$(geometry "$1") || return 1
  set -- "$1" $g
  w=$4
  h=$5
  for corner in "0 0 24 0" "$((w - 4)) 0 $((w - 28)) 0" "0 $((h - 4)) 24 $((h - 4))" \
    "$((w - 4)) $((h - 4)) $((w - 28)) $((h - 4))"; do
    set -- "$1" $corner
    grab_region "$1" corner-edge "$4 $5 4 4" >/dev/null || return 1
    diff=$(grab_region "$1" corner "$2 $3 4 4" "$SHOTS/$pass-corner-edge.png" | figure difference)
    [ -n "$diff" ] && [ "$diff" -ge 0 ] || return 1
    [ "$diff" -le "$most" ] || most=$diff
  done
  seen="the corners differ from their edges by up to $most (at most 12)"
  [ "$most" -le 12 ]
}

# Clicks the main window's title-bar button $1 pixels left of its right edge
# (40 ×, 80 maximise or restore), once the buttons are drawn and still.
click_title_button() {
  local main g
  main=$(client_window "") || return 1
  wait_for title_buttons_ready "$main" || true
  g=$(geometry "$main") || return 1
  set -- "$1" $g
  click_in "$main" $(($4 - $1)) 32
}

# × on the maximised window, then the tray icon: it comes back maximised, as
# the condition $1 checks.
close_and_reopen_maximised() {
  click_title_button 40
  check "× hides the maximised window" wait_for gone client_window ""
  check "reopened from the tray after × maximised" reopen_from_tray "$1"
}

# "X Y W H" of the area that the desktop's panels leave free.
work_area() {
  xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p'
}

# The main window is maximised and covers exactly the free area: none of it
# lies under the tray or off the screen.
main_fills_work_area() {
  local wid area g
  seen="no main window"
  wid=$(client_window "") || return 1
  note_main "$wid"
  area=$(work_area) || return 1
  g=$(geometry "$wid") || return 1
  seen="$seen; the free area $area"
  is_maximized "$wid" && [ "$g" = "$area" ]
}

# The client's other visible window of 1350 x 800 beside the main window $1:
# a message box over it.
message_box() {
  local wid
  for wid in $(client_windows); do
    [ "$wid" != "$1" ] && has_size "$wid" 1350x800 && echo "$wid" && return 0
  done
  return 1
}

# Closes the file dialog titled $1 with Escape, given the keyboard first.
close_dialog() {
  local wid
  wid=$(titled_window "$1") || return 0
  [ -n "$wid" ] || return 0
  focus "$wid" || true
  xdotool key Escape
  wait_for gone titled_window "$1"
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

# ---- the stack, then the passes ---------------------------------------------

pass=stack
export VTL_BUILD_DIR=$BUILD_DIR
export VTL_STACK_DIR=$RUN_DIR/stack
export VTL_STACK_NO_BUILD=1
# No adverts: their carousel would lie over the main page.
export VTL_STACK_ADVERTS='[]'
export VTL_STACK_POLL_SECONDS=1
# The render simulation stands still: the tour's task stays under way.
export VTL_STACK_STEP_MS=3600000
rm -rf "$VTL_STACK_DIR"
stack_started=1
stack_env=$(scripts/local-stack.sh start)
eval "$stack_env"

# A pass runs with errexit off: a step whose window has gone fails its check
# and the pass goes on, instead of ending the tour before it says why.
for edge_skin in "top 0" "bottom 1" "top 2" "bottom 0 1366x768"; do
  run_pass $edge_skin || true
  stop_pass
done

pass=all
say "screenshots in $SHOTS"
if [ "$failures" -gt 0 ]; then
  say "$failures check(s) failed; kept in $KEPT"
  exit 1
fi
say "every check held"
