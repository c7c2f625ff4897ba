#!/usr/bin/env bash
# Link clicks that would open a new window (the middle button, or the
# primary button with Ctrl or Shift held) do nothing in the real program:
# the page stays, nothing is handed to the system, no window opens. A plain
# click on the same link navigates. Clicks and keys are real input (XTEST).
source "$(dirname "$0")/lib.sh"
under_display
start_wm
install_recorder
start_on_panel

wid=$(main_window)
xdotool windowactivate --sync "$wid" 2>/dev/null || true
read -r ox oy _ <<<"$("$PY" "$E2E_DIR/window_shot.py" origin "$wid")"
# A large link at the page's top left, and a record of the mouse buttons the
# page sees on it, so each row knows its click landed.
ctl "call const a = document.createElement('a'); a.id = 'link'; a.href = '/second'; a.textContent = 'link'; a.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:300px;display:block;background:#ddd'; document.body.append(a); window.__clicks = []; addEventListener('mouseup', e => __clicks.push([e.button, e.ctrlKey, e.shiftKey, e.target.id].join(' ')), true); return true" >/dev/null
click_seen() { page_is '__clicks.at(-1)' "\"$1\""; }

# button, key held (or -), what the page must see: button ctrl shift target.
while read -r button key seen; do
    what="button $button"
    [ "$key" = - ] || what="$key+$what"
    xdotool mousemove "$((ox + 200))" "$((oy + 150))"
    if [ "$key" = - ]; then
        xdotool click "$button"
    else
        xdotool keydown "$key" click "$button" keyup "$key"
    fi
    sleep 1
    page_is 'location.href' "\"$PANEL\"" || fail "$what navigated to $(page location.href)"
    page_is 'window.__marker' 1 || fail "$what replaced the page"
    wait_for 5 "the page to see the $what click" click_seen "${seen//_/ }"
    [ ! -s "$RECORDER_LOG" ] || fail "$what handed an address over: $(cat "$RECORDER_LOG")"
    [ "$(wmctrl -l | wc -l)" -eq 1 ] || fail "$what opened a window: $(wmctrl -l)"
    pass "$what on a link does nothing"
done <<'ROWS'
2 - 1_false_false_link
1 ctrl 0_true_false_link
1 shift 0_false_true_link
ROWS

# The control: a plain click on the same link navigates.
xdotool mousemove "$((ox + 200))" "$((oy + 150))" click 1
wait_for 10 "the plain click's navigation" page_is 'location.pathname' '"/second"'
pass "a plain click on the link navigates"
