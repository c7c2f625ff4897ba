#!/usr/bin/env bash
# The program's start and end: a start without a display ends in one fault
# report and the fail-fast end; a normal start opens window "main" on the
# start page; closing it, or the end of the session, ends the process with 0.
source "$(dirname "$0")/lib.sh"

# No display: before Xvfb.
if [ -z "${TOLVANE_E2E_INNER:-}" ]; then
    set +e
    env -u DISPLAY -u WAYLAND_DISPLAY "$TOLVANE_BIN" 2>"$TEST_HOME/nodisplay.err"
    code=$?
    set -e
    [ "$code" -eq 134 ] || fail "no display: expected SIGABRT (134), got $code"
    grep -q "^thread 'main' ([0-9]*) panicked at src\\\\lib:283:10:$" "$TEST_HOME/nodisplay.err" ||
        fail "no display: report location: $(cat "$TEST_HOME/nodisplay.err")"
    grep -q "^Tolvane başlatılamadı: " "$TEST_HOME/nodisplay.err" || fail "no display: message"
    [ "$(grep -c 'panicked at' "$TEST_HOME/nodisplay.err")" -eq 1 ] || fail "one report only"
    pass "no display ends with the fault report and SIGABRT"
fi
under_display

start_wm
port=$(free_port)
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$port/panel"
start_program
wait_for 20 "the start page" page_is 'location.href' '"tolvane://tolvane.localhost/index.html"'
page_is 'window.__TOLVANE_PANEL_URL__' "\"http://127.0.0.1:$port/panel\"" || fail "panel global"
page_is 'window.__TOLVANE_DESKTOP__' 'true' || fail "desktop global"
wid=$(main_window)
[ -n "$wid" ] || fail "no window titled Tolvane"
xprop -id "$wid" WM_NORMAL_HINTS | grep -q "program specified minimum size: 960 by 620" || fail "minimum size hints"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" -eq 1360 ] && [ "$HEIGHT" -eq 860 ] || fail "inner size ${WIDTH}x${HEIGHT}"
xprop -id "$wid" _NET_WM_NAME | grep -q '= "Tolvane"$' || fail "title"
xprop -id "$wid" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "window icon"
pass "window main on the start page"

# A first start (no saved state) centres the window on the work area: the
# window manager puts the frame's corner where the program asked.
read -r wa_x wa_y wa_w wa_h _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')
read -r left _ top _ < <(xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
abs_x=$(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left X: *//p')
abs_y=$(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left Y: *//p')
want_x=$((wa_x + (wa_w - 1360) / 2)) want_y=$((wa_y + (wa_h - 860) / 2))
[ "$((abs_x - left)),$((abs_y - top))" = "$want_x,$want_y" ] ||
    fail "placed at $((abs_x - left)),$((abs_y - top)), not centred at $want_x,$want_y on the work area $wa_x,$wa_y ${wa_w}x$wa_h"
pass "a first start centres the window on the work area"

close_main_window
set +e
wait "$PROGRAM_PID"
code=$?
set -e
[ "$code" -eq 0 ] || fail "close: exit code $code"
pass "closing the window exits with 0"

# The end of the session (SIGTERM or SIGHUP): the Exit event runs with the
# window still live, so the state file is written, and the process ends
# with 0.
state_file="$XDG_CONFIG_HOME/com.fenquol.tolvane.panel/.window-state.json"
for signal in TERM HUP; do
    rm -f "$state_file"
    start_program
    wait_for 20 "window main" xdotool search --onlyvisible --name '^Tolvane$'
    kill -"$signal" "$PROGRAM_PID"
    set +e
    wait "$PROGRAM_PID"
    code=$?
    set -e
    [ "$code" -eq 0 ] || fail "SIG$signal: exit code $code"
    grep -q '"main": {' "$state_file" || fail "SIG$signal: the state file must be written at the end of the session"
    pass "the end of the session (SIG$signal) writes the state file and exits with 0"
done
