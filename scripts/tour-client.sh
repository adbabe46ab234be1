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
#   - a tap on the title bar leaves the window in place; the title bar
#     drags the window;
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
LIVE_NAME=tour
RUN_DIR=${VTL_TOUR_DIR:-}
TIMEOUT=${VTL_TOUR_TIMEOUT:-120}
# shellcheck source=scripts/live-desktop.sh
. scripts/live-desktop.sh

# ---- windows of the client ---------------------------------------------------

# After a tap on the main window $1 and a hover of the skin button: the tool
# tip shows, and the window is still at the point ($2, $3).
tapped_in_place() {
  local x=$2 y=$3 g
  wait_for found client_window_high 55 || {
    seen="no tool tip: the pointer is not the client's"
    return 1
  }
  g=$(geometry "$1") || return 1
  set -- $g
  seen="the main window at $1,$2, before the tap at $x,$y"
  [ "$1" -eq "$x" ] && [ "$2" -eq "$y" ]
}

# True when window $1 lies right of and below the point ($2, $3).
moved_down_right() {
  local x=$2 y=$3 g
  g=$(geometry "$1") || return 1
  set -- $g
  [ "$1" -gt "$x" ] && [ "$2" -gt "$y" ]
}

main_maximized() {
  local wid
  seen="no main window"
  wid=$(client_window "") || return 1
  note_main "$wid"
  is_maximized "$wid"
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

# In the detail view of the main window at 1350 x 800: the "more" button of
# the first card, then the four pager buttons under the cards, 24 x 24 each
# around the button's middle.
DETAIL_BUTTONS=("441 154 24 24" "237 724 24 24" "278 724 24 24" "416 724 24 24" "456 724 24 24")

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

# ---- one pass: display, window manager, tray, client --------------------------

# A pass on a screen of $3 (default 1600x1000) with the tray at the edge $1 and
# the skin $2: the whole tour on the large screen, the maximised window's
# checks on a smaller one.
run_pass() {
  local edge=$1 skin=$2 size=${3:-1600x1000} dir login
  pass=$edge-skin$skin
  [ "$size" = 1600x1000 ] || pass=$pass-$size
  dir=$RUN_DIR/$pass
  rm -rf "$dir"
  mkdir -p "$dir/home" "$dir/data" "$dir/tmp" "$dir/results" "$dir/models"
  head -c 4096 /dev/urandom >"$dir/models/chair.max"
  client_data=$dir/data
  client_pid=

  start_desktop "$size" "$edge" || return
  remember_account --no-auto-login --skin "$skin"
  start_client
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

  # A tap on the title bar's blank stretch (pressed and released at once, as
  # a touchpad's tap sends it) begins no move: the pointer goes on without the
  # window. A move the desktop began would hold the pointer, so the tool tip
  # shows only when none did; once it shows, the client has also seen the tap.
  main_pos=$(geometry "$main" | cut -d' ' -f1,2)
  xdotool mousemove --window "$main" 560 32 mousedown 1 mouseup 1
  for i in 1 2 3; do
    xdotool mousemove_relative -- 30 20
  done
  hover_skin_button
  check "a tap leaves the main window in place" tapped_in_place "$main" $main_pos
  shot 06-tapped
  pointer_away
  # (A move the desktop began follows the pointer until Escape ends it.)
  wait_for gone client_window_high 55 || xdotool key Escape

  # The title bar drags the window while the button is held. The drag begins
  # once the pointer has moved past the drag distance, and the desktop takes
  # the move over some time after: small steps until the window follows.
  main_pos=$(geometry "$main" | cut -d' ' -f1,2)
  xdotool mousemove --window "$main" 560 32 mousedown 1
  act_until "xdotool mousemove_relative -- 15 10" 2 moved_down_right "$main" $main_pos || true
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
# look alike, must each differ from the page shown before the first click
# (the model page, of another look).
grab_page_tops() {
  local row
  region_drawn_still "$1" page-top-before "$PAGE_TOP" 4 || return 1
  for row in "${!MENU_ROWS[@]}"; do
    act_until "click_in $1 100 ${MENU_ROWS[$row]}" 5 page_top_grabbed "$1" "$row" || return 1
  done
}

page_top_grabbed() {
  local before=page-top-before
  region_drawn_still "$1" "page-top-$2" "$PAGE_TOP" 4 || return 1
  [ "$2" -le 1 ] || before="page-top-$(($2 - 1))"
  ! region_like "$1" "$before" "page-top-$2-again" "$PAGE_TOP"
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

# ---- the stack, then the passes ---------------------------------------------

# No adverts: their carousel would lie over the main page.
export VTL_STACK_ADVERTS='[]'
start_stack

# A pass runs with errexit off: a step whose window has gone fails its check
# and the pass goes on, instead of ending the tour before it says why.
for edge_skin in "top 0" "bottom 1" "top 2" "bottom 0 1366x768"; do
  run_pass $edge_skin || true
  stop_pass
done

finish
