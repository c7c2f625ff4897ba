#!/usr/bin/env bash
# What a first instance finds at its socket path. A stale socket file (the
# control) or an empty directory left there is cleared, so a second start
# hands over: window main comes back from the taskbar and the second start
# ends with 0. A directory that holds files is not removed: the start ends
# with the set-up fault instead of running with no receiver.
source "$(dirname "$0")/lib.sh"
under_display
start_wm
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$(free_port)/panel"
SOCK=$XDG_RUNTIME_DIR/com.fenquol.tolvane.panel-sic

# hand_over NAME: with the first instance running, minimise window main and
# start again; the window must come back and the second start end with 0.
hand_over() {
    local name=$1 wid
    wait_for 20 "window main" main_window
    wid=$(main_window)
    [ -S "$SOCK" ] || fail "$name: the first instance listens on no socket"
    start_again_restores "$name" "$wid"
    kill -0 "$PROGRAM_PID" || fail "$name: the first instance must still run"
    stop_program
    pass "$name"
}

# Control: a socket file left by an instance that was killed.
"$PY" -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$SOCK"
[ -S "$SOCK" ] || fail "no stale socket made"
start_program
hand_over "control: a stale socket file is replaced"

rm -f "$SOCK"
mkdir "$SOCK"
start_program
hand_over "an empty directory at the socket path is replaced"

rm -f "$SOCK"
mkdir "$SOCK"
echo keep >"$SOCK/somebody's file"
set +e
timeout 30 "$TOLVANE_BIN" >"$TEST_HOME/stdout" 2>"$TEST_HOME/stderr"
code=$?
set -e
[ "$code" -eq 134 ] || fail "a directory with files: expected the set-up fault (134), got $code: $(cat "$TEST_HOME/stderr")"
grep -q "^Tolvane başlatılamadı: .*cannot receive later starts at $SOCK: Directory not empty" "$TEST_HOME/stderr" ||
    fail "set-up fault: $(cat "$TEST_HOME/stderr")"
[ "$(cat "$SOCK/somebody's file")" = keep ] || fail "the directory's content was touched"
[ -z "$(xdotool search --name '^Tolvane$' 2>/dev/null)" ] || fail "no window may open"
pass "a directory with files at the socket path is reported as the set-up fault"
