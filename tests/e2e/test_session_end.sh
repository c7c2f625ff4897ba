#!/usr/bin/env bash
# The end of the session through a session manager on the bus: the program
# registers as a client, answers the query, and at EndSession writes the
# state file (Exit event with the window live) and ends with 0.
source "$(dirname "$0")/lib.sh"
under_display
start_wm

client=/org/gnome/SessionManager/Client1
"$PY" -m dbusmock org.gnome.SessionManager /org/gnome/SessionManager org.gnome.SessionManager \
    >"$TEST_HOME/sm.log" 2>&1 &
BG_PIDS+=($!)
wait_for 10 "the session manager stand-in" gdbus introspect --session --dest org.gnome.SessionManager \
    --object-path /org/gnome/SessionManager
gdbus call --session --dest org.gnome.SessionManager --object-path /org/gnome/SessionManager \
    --method org.freedesktop.DBus.Mock.AddMethod org.gnome.SessionManager RegisterClient ss o \
    "path = '$client' if args[0] == 'com.fenquol.tolvane.panel' else '/org/gnome/SessionManager/Other%d' % len(objects); self.AddObject(path, 'org.gnome.SessionManager.ClientPrivate', {}, [('EndSessionResponse', 'bs', '', '')]) if path not in objects else None; ret = path" >/dev/null
sm_calls() { gdbus call --session --dest org.gnome.SessionManager --object-path "$1" --method org.freedesktop.DBus.Mock.GetCalls; }
emit() {
    gdbus call --session --dest org.gnome.SessionManager --object-path "$client" \
        --method org.freedesktop.DBus.Mock.EmitSignal org.gnome.SessionManager.ClientPrivate "$1" u '[<uint32 0>]' >/dev/null
}

port=$(free_port)
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$port/panel"
state_file="$XDG_CONFIG_HOME/com.fenquol.tolvane.panel/.window-state.json"
start_program
wait_for 10 "the registration" bash -c "gdbus call --session --dest org.gnome.SessionManager --object-path /org/gnome/SessionManager --method org.freedesktop.DBus.Mock.GetCalls | grep -q \"RegisterClient', \\[<'com.fenquol.tolvane.panel'>\""
pass "registers with the session manager under its identifier"

emit QueryEndSession
wait_for 10 "the answer to the query" bash -c "gdbus call --session --dest org.gnome.SessionManager --object-path $client --method org.freedesktop.DBus.Mock.GetCalls | grep -q EndSessionResponse"
kill -0 "$PROGRAM_PID" || fail "a query must not end the program"
pass "answers the query and lets the session end"

emit EndSession
set +e
timeout 20 tail --pid="$PROGRAM_PID" -f /dev/null
wait "$PROGRAM_PID"
code=$?
set -e
[ "$code" -eq 0 ] || fail "EndSession: exit code $code"
grep -q '"main": {' "$state_file" || fail "the state file must be written"
[ "$(sm_calls "$client" | grep -o EndSessionResponse | wc -l)" -eq 2 ] || fail "two answers: $(sm_calls "$client")"
pass "EndSession writes the state file and ends with 0"
