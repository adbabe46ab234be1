#!/usr/bin/env bash
# The real tray client ended while it shows a render preview, on the live
# desktop of the tour (scripts/live-desktop.sh) against the local stack, as a
# returning user with automatic log-in. A scene is handed over by the plug-in
# stand-in and its render stepped to under way; the under-way row's "预览"
# opens the preview, whose picture the stand-in names (its "previewUrl"
# fault switch) from pictures this script serves out of the stand-in's files
# folder. It checks:
#
#   - every ordinary picture shows in the preview window: renders' frames and
#     textures as PNG of 8 and 16 bits, RGB and RGBA, at 7680 x 4320 and
#     8192 x 8192, a camera's 24 MP JPEG, progressive and baseline, camera
#     frames of 50 MP in 3:2 and of 61 MP, a GIF and a BMP (the
#     dialog logs each picture it shows, and its view is not blank);
#   - killed (SIGKILL) at a random moment while the preview refreshes, often
#     while its picture decoder runs as the client's child, the client leaves
#     nothing of its own running (no process whose environment names the
#     pass's data root) and the next start logs in by itself;
#   - the same after "退出" from the tray menu while the preview's decoder runs.
#
# From the environment: VTL_BUILD_DIR (default build), VTL_KILLS_DIR (the run
# folder; default a fresh one under $TMPDIR; the pictures are written once
# into its pictures folder and kept), VTL_KILLS_TIMEOUT (seconds per wait,
# default 120), VTL_KILLS_COUNT (kills, default 4), VTL_KILLS_QUITS (quits
# from the tray, default 2), VTL_KILLS_PICTURES (0 leaves the pictures out,
# for long runs of kills; an extended regular expression shows only the
# pictures whose names it matches). Exit status 0 when every check held.
set -euo pipefail
cd "$(dirname "$0")/.."
LIVE_NAME=kills
RUN_DIR=${VTL_KILLS_DIR:-}
TIMEOUT=${VTL_KILLS_TIMEOUT:-120}
KILLS=${VTL_KILLS_COUNT:-4}
QUITS=${VTL_KILLS_QUITS:-2}
SHOWN=${VTL_KILLS_PICTURES:-1}
# shellcheck source=scripts/live-desktop.sh
. scripts/live-desktop.sh
TEST_BIN=$BUILD_DIR/tests
killed_decoding=0
quit_decoding=0
PICTURES=$RUN_DIR/pictures

# ---- the preview --------------------------------------------------------------

# The "预览" button of the under-way list's first row, and the render view of
# the preview dialog, in the main window at 1350 x 800 and in the dialog
# lying over it.
PREVIEW_BUTTON="860 190"
RENDER_VIEW="83 182 800 480"

# The client's log lines of this pass that hold $1 (it logs to its standard
# error too; every start of the pass appends to client.log).
client_log_lines() {
  grep -a "$1" "$dir/client.log" 2>/dev/null || true
}

log_count() {
  client_log_lines "$1" | wc -l
}

# More than $2 of the client's log lines hold $1.
logged_more() {
  [ "$(log_count "$1")" -gt "$2" ]
}

preview_open() {
  found preview_window
}

open_preview() {
  local main
  main=$(client_window "") || return 1
  click_in "$main" $PREVIEW_BUTTON
}

# Opens the preview from the under-way row; a click lost is made again.
show_preview() {
  preview_open || act_until open_preview 10 preview_open
}

# Escape closes the preview, once it has the keyboard.
close_preview() {
  local wid
  wid=$(preview_window) || return 0
  focus "$wid" || true
  xdotool key Escape
}

hide_preview() {
  act_until close_preview 10 gone preview_window
}

# Has the stand-in name the picture $1 as the render preview.
name_preview() {
  stack_post /__faults "{\"previewUrl\": \"$VTL_STACK_WEB/files/pictures/$1\"}"
}

# The dialog's render view in window $1 is not blank: a picture with a
# spread of its colours, not the plain backdrop.
render_view_drawn() {
  local spread
  spread=$(grab_region "$1" "view-${2%.*}" "$RENDER_VIEW" | figure spread)
  seen="the render view: spread ${spread:-?} (at least 20)"
  [ -n "$spread" ] && [ "$spread" -ge 20 ]
}

# The preview: the client's window of 1350 x 800 that stands for the main
# window (a transient of it), lying exactly over it.
preview_window() {
  local wid
  for wid in $(client_windows); do
    has_size "$wid" 1350x800 || continue
    xprop -id "$wid" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id #' && echo "$wid" && return 0
  done
  return 1
}

# Shows the picture $1 in the preview: the preview opened afresh refreshes
# on its first tick, and the dialog logs the picture it shows.
picture_shows() {
  local name=$1 before
  name_preview "$name" || {
    seen="the stand-in took no previewUrl"
    return 1
  }
  hide_preview || true
  before=$(log_count "预览图已显示 .*/pictures/$name:")
  show_preview || {
    seen="the preview did not open"
    return 1
  }
  if ! wait_for logged_more "预览图已显示 .*/pictures/$name:" "$before"; then
    seen="no picture shown; the client's last lines on it: $(client_log_lines "$name" | tail -n 2)"
    return 1
  fi
  say "    $(client_log_lines "预览图已显示 .*/pictures/$name:" | tail -n 1 | sed 's/.*预览图已显示 //')"
  wait_for render_view_drawn "$(preview_window)" "$name"
}

# ---- processes of the pass ---------------------------------------------------

# The processes whose environment names the pass's data root, one pid a line:
# the client, its children and whatever they left. Only this user's
# processes can be read, and only those this script started name the root.
processes_of_pass() {
  grep -lzxF "VTL_DATA_DIR=$client_data" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ$|\1|' || true
}

nothing_of_pass_left() {
  local left
  left=$(processes_of_pass)
  seen="left running: $(for pid in $left; do echo -n "$pid $(ps -o ppid=,args= -p "$pid" 2>/dev/null | head -c 120); "; done)"
  [ -z "$left" ]
}

# The client's picture decoder runs, as its child.
decoder_runs() {
  ps -o comm= --ppid "$client_pid" 2>/dev/null | grep -q '^vtl_picture'
}

# Ends what a failed check left of the pass, so that the next start is not
# held by it.
end_leftovers() {
  local pid
  for pid in $(processes_of_pass); do
    kill -KILL "$pid" 2>/dev/null || true
  done
}

# After the client ended: nothing of it is left, and the next start logs in by
# itself and shows the main window. Its children get their parent-death
# signal as it ends; 5 s leave a busy machine room to tear them down, while a
# child without that signal, a decoder busy with its picture, still runs.
nothing_left_and_next_start_logs_in() {
  check "$1: nothing of the client is left 5 s after its end" nothing_left_soon || end_leftovers
  wait_for nothing_of_pass_left || true
  start_client
  check "$1: the next start logs in by itself" wait_for logged_in
  check "$1: the main window shows again" wait_for main_at_own_size
}

nothing_left_soon() {
  TIMEOUT=5 wait_for nothing_of_pass_left
}

# ---- the pass ---------------------------------------------------------------

# The moment of a kill: a random one in the first seconds of the preview's
# refresh, or one soon after its decoder started.
wait_random_moment() {
  if [ $((RANDOM % 2)) -eq 0 ]; then
    TIMEOUT=20 wait_for decoder_runs || true
    sleep "0.$((RANDOM % 10))"
  else
    sleep "$((RANDOM % 3)).$((RANDOM % 10))"
  fi
}

kill_during_preview() {
  local round=$1 decoding=no
  show_preview || {
    fail "kill $round: the preview did not open"
    return 1
  }
  wait_random_moment
  decoder_runs && decoding=yes && killed_decoding=$((killed_decoding + 1))
  kill -KILL "$client_pid"
  wait "$client_pid" 2>/dev/null || true
  say "    kill $round: the client killed (its decoder running: $decoding)"
  nothing_left_and_next_start_logs_in "kill $round"
}

# The tray icon takes no click while the modal preview is open, so the user
# closes it, its last refresh's decoder still running, and quits from the
# tray.
quit_during_preview() {
  local round=$1
  show_preview || {
    fail "quit $round: the preview did not open"
    return 1
  }
  TIMEOUT=30 wait_for decoder_runs || say "    quit $round: no decoder seen running"
  hide_preview || true
  decoders_at_quit=
  check "quit $round: 退出 from the tray menu ends the client" act_until quit_from_tray_menu 20 client_ended
  wait "$client_pid" 2>/dev/null || true
  say "    quit $round: decoders running as 退出 was clicked: ${decoders_at_quit:-0}"
  [ "${decoders_at_quit:-0}" -eq 0 ] || quit_decoding=$((quit_decoding + 1))
  nothing_left_and_next_start_logs_in "quit $round"
}

# Clicks 退出 in the tray menu, noting how many decoders then run.
quit_from_tray_menu() {
  local menu
  menu=$(TIMEOUT=20 open_tray_menu) || return 1
  decoders_at_quit=$(ps -o comm= --ppid "$client_pid" 2>/dev/null | grep -c '^vtl_picture') || true
  click_in "$menu" 116 222
}

run_pass() {
  local picture round polls
  pass=preview
  dir=$RUN_DIR/$pass
  rm -rf "$dir"
  mkdir -p "$dir/home" "$dir/data" "$dir/tmp" "$dir/results"
  client_data=$dir/data
  client_pid=

  start_desktop 1600x1000 top || return
  remember_account
  start_client
  say "client started (pid $client_pid) on $DISPLAY"
  check "the returning user logs in by itself" wait_for logged_in
  logged_in || return
  check "the main window opens at 1350 x 800" wait_for main_at_own_size
  check "the plug-in stand-in hands a scene over; its row is under way" hand_over_scene
  # One step takes the task from the queue into rendering, where its row
  # offers "预览".
  render_step
  polls=$(recorded rpcSyncAssert)
  wait_for recorded_more rpcSyncAssert $((polls + 1)) || true
  shot 01-rendering

  if [ "$SHOWN" != 0 ]; then
    for picture in "${pictures[@]}"; do
      [ "$SHOWN" = 1 ] || grep -Eq "$SHOWN" <<<"$picture" || continue
      check "the preview shows $picture" picture_shows "$picture"
      shot "02-${picture%.*}"
    done
  fi

  # The largest picture keeps the decoder busy longest.
  name_preview png16-rgba-7680x4320.png
  for ((round = 1; round <= KILLS; round++)); do
    kill_during_preview "$round" || true
  done
  for ((round = 1; round <= QUITS; round++)); do
    quit_during_preview "$round" || true
  done
  say "$KILLS kill(s), $killed_decoding of them while a decoder ran; $QUITS quit(s), $quit_decoding of them while a decoder ran"
  shot 03-after
}

say "writing the pictures into $PICTURES"
mapfile -t pictures < <("$TEST_BIN/write_test_pictures" "$PICTURES")
[ "${#pictures[@]}" -gt 0 ] || {
  echo "kills: no pictures written" >&2
  exit 1
}
# No adverts: their carousel would lie over the main page, as the preview does.
export VTL_STACK_ADVERTS='[]'
start_stack
# The web host serves its files folder's "files" under /files/.
served=$VTL_STACK_DIR/files/files/pictures
mkdir -p "$served"
for picture in "${pictures[@]}"; do
  ln -f "$PICTURES/$picture" "$served/$picture" 2>/dev/null || cp "$PICTURES/$picture" "$served/$picture"
done

run_pass || true
stop_pass
finish
