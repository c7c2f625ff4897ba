#!/usr/bin/env bash
# The local development origin (plain http on the loopback host, port 3000)
# may call the page's commands; the same server by its numeric address may
# not. Port 3000 is fixed, so when something else holds it the test is
# reported as skipped.
source "$(dirname "$0")/lib.sh"
under_display

# Our own server on port 3000, or a skip when the port is taken: the server
# prints its port once it is bound, and ends at once when it cannot bind.
portfile="$TEST_HOME/dev-port"
"$PY" "$E2E_DIR/panel_server.py" 200 3000 >"$portfile" 2>>"$TEST_HOME/server.log" &
server=$!
BG_PIDS+=("$server")
for _ in $(seq 100); do
    [ -s "$portfile" ] && break
    kill -0 "$server" 2>/dev/null || skip "port 3000 is taken on this machine"
    sleep 0.1
done
[ -s "$portfile" ] || fail "the development server did not start"

invoke() { ctl "call try { return await __TOLVANE__.core.invoke($1) } catch (e) { return 'rejected: ' + e }"; }

export TOLVANE_TEST_PANEL_URL="http://localhost:3000/panel"
start_program
wait_for 20 "the development origin" page_is 'location.origin' '"http://localhost:3000"'
grep -q '"GET /panel HTTP' "$TEST_HOME/server.log" || fail "the page did not come from this test's server"
[ "$(invoke "'set_badge', {count: 2}")" = null ] || fail "the development origin must be allowed"
stop_program

export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:3000/panel"
start_program
wait_for 20 "the numeric address" page_is 'location.origin' '"http://127.0.0.1:3000"'
[ "$(invoke "'set_badge', {count: 2}")" = '"rejected: Command set_badge not allowed by ACL"' ] ||
    fail "127.0.0.1:3000 must be refused: $(invoke "'set_badge', {count: 2}")"
[ "$(invoke "'plugin:window-state|save_window_state', {flags: 63}")" = '"rejected: Command plugin:window-state|save_window_state not allowed by ACL"' ] ||
    fail "window-state commands must be refused"
pass "the development origin may call, its numeric address may not"
