#!/usr/bin/env bash
# What a first instance finds at its socket path. A stale socket file (the
# control) or an empty directory left there is cleared, so a second start
# hands over: window main comes back from the taskbar and the second start
# ends with 0. A directory that holds files is neither removed nor
# reported: the first start runs on without a receiver, and later starts
# end with 0 after their tries.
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
start_program
wait_for 20 "window main" main_window
wid=$(main_window)
grep -q "başlatılamadı" "$TEST_HOME/stderr" && fail "a directory with files: start reported a fault: $(cat "$TEST_HOME/stderr")"
# A later start finds no receiver: it ends with 0 after its tries and hands
# nothing over, so the minimised window stays down.
xdotool windowminimize "$wid"
wait_for 5 "minimised" is_hidden "$wid"
windows=$(xdotool search --name '^Tolvane$' | sort)
begin=$(date +%s%N)
set +e
timeout 20 "$TOLVANE_BIN" >"$TEST_HOME/second.out" 2>&1
code=$?
set -e
took_ms=$((($(date +%s%N) - begin) / 1000000))
[ "$code" -eq 0 ] || fail "a directory with files: second start: exit code $code: $(cat "$TEST_HOME/second.out")"
# Its 40 tries 25 ms apart cannot take less than this, whatever the load.
[ "$took_ms" -ge 900 ] || fail "a directory with files: second start ended after $took_ms ms, before its tries"
is_hidden "$wid" || fail "a directory with files: something was handed over"
[ "$(xdotool search --name '^Tolvane$' | sort)" = "$windows" ] || fail "a directory with files: a second window opened"
kill -0 "$PROGRAM_PID" || fail "a directory with files: the first instance must still run"
# An orderly exit releases the guard; the directory is not its socket.
close_main_window
wait "$PROGRAM_PID" || fail "a directory with files: exit code $? after the window closed"
[ -d "$SOCK" ] && [ "$(cat "$SOCK/somebody's file")" = keep ] || fail "the directory or its content was touched"
pass "a directory with files at the socket path: the first start runs on, later starts end with 0"
