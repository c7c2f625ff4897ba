#!/usr/bin/env bash
# The keyboard of the web view: the zoom keys do nothing, Alt+Left/Right go
# through history, F5 and Ctrl+R reload; and the page's language is the
# user's.
source "$(dirname "$0")/lib.sh"
under_display
start_wm
serve_panel 200
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$PANEL_PORT/panel"
LANGUAGE= LC_ALL= LC_MESSAGES= LANG=tr_TR.UTF-8 start_program
wait_for 20 "the panel" page_is 'location.href' "\"$TOLVANE_TEST_PANEL_URL\""

# The zoom keys do nothing.
wid=$(main_window)
xdotool windowactivate --sync "$wid" 2>/dev/null || true
# Keys are typed as a user would (XTEST), into the focused window.
xdotool key ctrl+plus ctrl+equal ctrl+minus
sleep 0.5
[ "$(ctl zoom)" = "1.000000" ] || fail "zoom keys changed the zoom: $(ctl zoom)"
pass "zoom keys do nothing"

# The browser keys staff rely on: history with Alt+Left/Right, reload with
# F5 and Ctrl+R.
page_is 'navigator.language' '"tr-TR"' || fail "language: $(page navigator.language)"
pass "the page's language is the user's"
ctl "call location.assign('/second'); return true" >/dev/null
wait_for 10 "the second page" page_is 'location.pathname' '"/second"'
xdotool key alt+Left
wait_for 10 "back" page_is 'location.pathname' '"/panel"'
xdotool key alt+Right
wait_for 10 "forward" page_is 'location.pathname' '"/second"'
for key in F5 ctrl+r; do
    ctl "call window.__marker = 1; return true" >/dev/null
    xdotool key "$key"
    wait_for 10 "the reload by $key" page_is 'typeof window.__marker' '"undefined"'
done
page_is 'location.pathname' '"/second"' || fail "reload moved the page"
pass "Alt+Left/Right go through history, F5 and Ctrl+R reload"


# Focus: back in the window after another one had it, the page has the
# keyboard focus again.
xmessage -name other "another window" &
BG_PIDS+=($!)
wait_for 10 "another window" xdotool search --onlyvisible --name '^other$'
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^other$' | head -n1)" 2>/dev/null || true
wait_for 5 "the page to lose the focus" page_is 'document.hasFocus()' false
xdotool windowactivate --sync "$wid" 2>/dev/null || true
wait_for 5 "the page to get the focus back" page_is 'document.hasFocus()' true
pass "the page gets the keyboard focus back with the window"
