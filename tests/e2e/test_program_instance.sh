#!/usr/bin/env bash
# The program's own single instance and window-state file: a second start
# brings a minimised window "main" back and ends with 0 without touching the
# state file; the window's size and place survive a restart.
source "$(dirname "$0")/lib.sh"
under_display
start_wm
port=$(free_port)
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$port/panel"
state_file="$XDG_CONFIG_HOME/com.fenquol.tolvane.panel/.window-state.json"

start_program
wait_for 20 "window main" main_window
wid=$(main_window)
[ ! -e "$state_file" ] || fail "no state file before the first exit"

start_again_restores "second start" "$wid"
[ "$(xdotool search --name '^Tolvane$' | wc -l)" -ge 1 ] || fail "window main must stay"
[ ! -e "$state_file" ] || fail "the second start must not write the state file"
kill -0 "$PROGRAM_PID" || fail "the first instance must still run"
pass "a second start restores window main and ends with 0"

xdotool windowmove "$wid" 200 150
xdotool windowsize "$wid" 1000 700
sleep 1
close_main_window
wait "$PROGRAM_PID" || fail "close: non-zero exit"
[ -f "$state_file" ] || fail "the state file was not written"
grep -q '"main": {' "$state_file" || fail "state file: $(cat "$state_file")"
grep -q '"width": 1000,' "$state_file" || fail "width: $(cat "$state_file")"
grep -q '"height": 700,' "$state_file" || fail "height: $(cat "$state_file")"
[ "$(awk "END { print NR }" "$state_file")" -eq 14 ] || fail "the file has 14 lines"
pass "closing writes the window's size and place"

saved_x=$(sed -n 's/^    "x": \(-\?[0-9]*\),$/\1/p' "$state_file")
saved_y=$(sed -n 's/^    "y": \(-\?[0-9]*\),$/\1/p' "$state_file")
start_program
wait_for 20 "window main" main_window
wid=$(main_window)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" -eq 1000 ] && [ "$HEIGHT" -eq 700 ] || fail "restored size ${WIDTH}x${HEIGHT}"
pass "the next start restores the size (saved position $saved_x,$saved_y)"
stop_program

# A corrupt file counts as absent and is replaced at exit.
printf '\xef\xbb\xbf{}' >"$state_file"
start_program
wait_for 20 "window main" main_window
close_main_window
wait "$PROGRAM_PID" || true
grep -q '"main": {' "$state_file" || fail "the corrupt file must be replaced: $(cat "$state_file")"
pass "a corrupt state file is replaced at exit"
