#!/usr/bin/env bash
# Without the web view runtime (its helper programs hidden): the error dialog
# appears, and after OK the program ends with the set-up fault; the data
# folder exists all the same.
source "$(dirname "$0")/lib.sh"
under_display
start_wm
command -v bwrap >/dev/null || { echo "skipped: bubblewrap is not installed"; exit 0; }
webkit_dir="$(pkg-config --variable=libdir webkit2gtk-4.1)/webkit2gtk-4.1"
bwrap --dev-bind / / --tmpfs "$webkit_dir" true 2>/dev/null ||
    { echo "skipped: bubblewrap cannot create a mount namespace here"; exit 0; }

bwrap --dev-bind / / --tmpfs "$webkit_dir" "$TOLVANE_BIN" 2>"$TEST_HOME/stderr" &
pid=$!
BG_PIDS+=($pid)
wait_for 20 "the error dialog" xdotool search --name '^Error$'
dialog=$(xdotool search --name '^Error$' | head -n1)
! xdotool search --onlyvisible --name '^Tolvane$' >/dev/null || fail "window main must not be on screen"
[ -d "$XDG_DATA_HOME/com.fenquol.tolvane.panel" ] || fail "the data folder must exist"
[ "$(stat -c %a "$XDG_DATA_HOME/com.fenquol.tolvane.panel")" = 700 ] || fail "data folder mode"
pass "the dialog is shown and the data folder exists"

xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool key --window "$dialog" Return
sleep 1
xdotool search --name "^Error$" >/dev/null 2>&1 && wmctrl -c Error
set +e
timeout 20 tail --pid="$pid" -f /dev/null || fail "the program did not end after OK"
wait "$pid"
code=$?
set -e
[ "$code" -eq 134 ] || fail "expected SIGABRT (134), got $code"
grep -q "^Failed to setup app: error encountered during setup hook: Could not find the webview runtime, make sure it is installed$" \
    "$TEST_HOME/stderr" || fail "set-up fault: $(cat "$TEST_HOME/stderr")"
pass "after OK the program ends with the set-up fault"
