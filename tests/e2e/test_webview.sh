#!/usr/bin/env bash
# The web view of window "main": page globals in every frame, new windows
# refused, window.close() keeping the window, and the theme following the
# desktop portal live.
source "$(dirname "$0")/lib.sh"
under_display
start_wm

dark_portal

serve_panel 200
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$PANEL_PORT/panel"
start_program
wait_for 20 "the panel" page_is 'location.href' "\"$TOLVANE_TEST_PANEL_URL\""

# Globals in a cross-origin iframe too (localhost is another origin than 127.0.0.1).
ctl "call const f = document.createElement('iframe'); f.src = 'http://localhost:$PANEL_PORT/globals-frame'; document.body.append(f); await new Promise(r => f.onload = r); return true" >/dev/null
frame_globals() {
    # A cross-origin frame cannot be read from the parent: ask it by message.
    ctl "call const f = document.querySelector('iframe'); return await new Promise(r => { window.onmessage = e => r(e.data); f.contentWindow.postMessage('x', '*'); setTimeout(() => r('no answer'), 2000); })"
}
[ "$(frame_globals)" = "\"[\\\"$TOLVANE_TEST_PANEL_URL\\\",true]\"" ] || fail "globals in the iframe: $(frame_globals)"
pass "a cross-origin iframe sees the panel globals"

page_is 'window.open("https://example.invalid/") === null' true || fail "window.open must give null"
page_is 'window.__TOLVANE_DESKTOP__' true || fail "desktop flag on the panel"
pass "window.open gives null"

# Dark from the portal, then light when the portal says so, live.
wait_for 10 "dark colour scheme" page_is 'matchMedia("(prefers-color-scheme: dark)").matches' true
gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.portal.Settings SettingChanged ssv \
    "[<'org.freedesktop.appearance'>, <'color-scheme'>, <<uint32 2>>]" >/dev/null
wait_for 10 "light colour scheme" page_is 'matchMedia("(prefers-color-scheme: dark)").matches' false
pass "the theme follows the portal live"

# window.close() removes the web view; the window stays.
ctl "call setTimeout(() => window.close(), 0); return true" >/dev/null
wait_for 10 "the web view to go" bash -c "! \"$PY\" \"$E2E_DIR/ctl.py\" \"$TOLVANE_TEST_CONTROL\" uri"
wait_for 5 "window main to stay" xdotool search --onlyvisible --name '^Tolvane$'
pass "window.close keeps the window"

# Closing the emptied window still ends the program with 0 and writes the
# window-state file.
close_main_window
set +e
wait "$PROGRAM_PID"
code=$?
set -e
[ "$code" -eq 0 ] || fail "close after window.close: exit code $code"
[ -f "$XDG_CONFIG_HOME/com.fenquol.tolvane.panel/.window-state.json" ] || fail "state file after the close"
pass "closing the emptied window exits with 0"
