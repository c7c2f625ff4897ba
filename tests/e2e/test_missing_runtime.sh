#!/usr/bin/env bash
# Without the web view runtime (its helper programs hidden): the error dialog
# appears with a taskbar entry of its own, its link opens the download page
# and leaves it open, and OK (a click, Return or Esc) ends the program with
# the set-up fault; the data folder exists all the same. Every input is real
# (XTEST), as a user's.
source "$(dirname "$0")/lib.sh"
under_display
start_wm
command -v bwrap >/dev/null || skip "bubblewrap is not installed"
webkit_dir="$(pkg-config --variable=libdir webkit2gtk-4.1)/webkit2gtk-4.1"
bwrap --dev-bind / / --tmpfs "$webkit_dir" true 2>/dev/null ||
    skip "bubblewrap cannot create a mount namespace here"
install_recorder

# start_without_runtime: the program with the runtime hidden; sets pid and
# dialog once the dialog has the focus.
start_without_runtime() {
    rm -rf "$XDG_DATA_HOME/com.fenquol.tolvane.panel"
    bwrap --dev-bind / / --tmpfs "$webkit_dir" "$TOLVANE_BIN" 2>"$TEST_HOME/stderr" &
    pid=$!
    BG_PIDS+=("$pid")
    wait_for 20 "the error dialog" xdotool search --onlyvisible --name '^Error$'
    dialog=$(xdotool search --onlyvisible --name '^Error$' | head -n1)
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    wait_for 5 "the dialog's focus" bash -c "[ \"\$(xdotool getactivewindow)\" = $dialog ]"
}

# ends_with_setup_fault HOW: the program ends by itself after HOW.
ends_with_setup_fault() {
    set +e
    timeout 20 tail --pid="$pid" -f /dev/null
    local gone=$?
    set -e
    [ "$gone" -eq 0 ] || fail "$1 did not end the dialog and the program"
    set +e
    wait "$pid"
    code=$?
    set -e
    [ "$code" -eq 134 ] || fail "$1: expected SIGABRT (134), got $code"
    grep -q "^Failed to setup app: error encountered during setup hook: Could not find the webview runtime, make sure it is installed$" \
        "$TEST_HOME/stderr" || fail "$1: set-up fault: $(cat "$TEST_HOME/stderr")"
    ! xdotool search --name '^Error$' >/dev/null 2>&1 || fail "$1: the dialog stayed"
}

start_without_runtime
! xdotool search --onlyvisible --name '^Tolvane$' >/dev/null || fail "window main must not be on screen"
[ -d "$XDG_DATA_HOME/com.fenquol.tolvane.panel" ] || fail "the data folder must exist"
[ "$(stat -c %a "$XDG_DATA_HOME/com.fenquol.tolvane.panel")" = 700 ] || fail "data folder mode"
state=$(xprop -id "$dialog" _NET_WM_STATE)
! grep -q "SKIP_TASKBAR\|SKIP_PAGER" <<<"$state" || fail "the dialog must have a taskbar entry: $state"
xprop -root _NET_CLIENT_LIST | grep -qi "$(printf '0x%x' "$dialog")" || fail "the dialog is not a client of the window manager"
pass "the dialog is shown with a taskbar entry, and the data folder exists"

# The link: a click opens the download page and the dialog stays.
link=$("$PY" "$E2E_DIR/window_shot.py" link "$dialog") || fail "no link in the dialog"
read -r lx ly <<<"$link"
xdotool mousemove "$lx" "$ly" click 1
wait_for 10 "the download page" recorded "https://webkitgtk.org/"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the link click ended the program"
xdotool search --onlyvisible --name '^Error$' >/dev/null || fail "the link click closed the dialog"
[ "$(wc -l <"$RECORDER_LOG")" -eq 1 ] || fail "one opening per click: $(cat "$RECORDER_LOG")"
pass "the link opens the download page and leaves the dialog open"

# OK by the mouse: the button fills the dialog's last row.
read -r x y width height <<<"$("$PY" "$E2E_DIR/window_shot.py" origin "$dialog")"
xdotool mousemove "$((x + width / 2))" "$((y + height - 12))" click 1
ends_with_setup_fault "a click on OK"
pass "a click on OK ends the program with the set-up fault"

for key in Return Escape; do
    start_without_runtime
    xdotool key "$key"
    ends_with_setup_fault "$key"
    pass "$key ends the program with the set-up fault"
done
