#!/usr/bin/env bash
# The web process of window "main" ended from outside (killed by PID) at
# any moment: before the first page commits, while the panel loads, after
# it has loaded, and again while the window comes back. The panel comes
# back every time, in a new web process.
source "$(dirname "$0")/lib.sh"
under_display

# The program's one web process (fails when there is none, or several).
web_process() {
    local pids
    pids=$(wp pids "$PROGRAM_PID")
    [ -n "$pids" ] && [ "$(wc -l <<<"$pids")" -eq 1 ] && echo "$pids"
}
gone() { ! kill -0 "$1" 2>/dev/null; }
# back_on_panel WHAT ENDS KILLED...: the panel runs again after ENDS ends of
# the web process in all, in a web process that is none of the killed ones.
back_on_panel() {
    local what=$1 want=$2 pid; shift 2
    wait_for 20 "$what: the panel again" page_is 'location.href + typeof window.__marker' "\"${PANEL}undefined\""
    [ "$(process_ends)" -eq "$want" ] || fail "$what: ends of the web process seen: $(ctl events)"
    wait_for 10 "$what: one web process" web_process
    pid=$(web_process)
    for killed in "$@"; do
        gone "$killed" || fail "$what: web process $killed still runs"
        [ "$pid" != "$killed" ] || fail "$what: still web process $pid"
    done
    ctl "call window.__marker = 1" >/dev/null
}

serve_panel 200
PANEL="http://127.0.0.1:$PANEL_PORT/panel"
export TOLVANE_TEST_PANEL_URL=$PANEL

# Before the first commit: the web process is killed as soon as it runs.
# The start page usually commits some 100 ms later; should the kill come
# after it (a loaded machine), the program is started again.
for try in 1 2 3; do
    launch_program
    first=$(wp kill-new "$PROGRAM_PID") || fail "no web process appeared"
    sleep 0.2
    if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
        fail "the program ended with its web process: $(grep -m1 ERROR "$TEST_HOME/stderr" || true)"
    fi
    wait_for_program
    wait_for 10 "the end of the web process" process_ended 1
    case " $(ctl events)" in
        " ended:"*) break ;;
    esac
    echo "note: the kill came after a commit ($(ctl events)); again"
    [ "$try" -lt 3 ] || fail "the kill came after a commit three times"
    stop_program
done
back_on_panel "killed before the first commit" 1 "$first"
pass "killed before the first commit: the start page comes, then the panel"

# After the panel has loaded.
pid=$(web_process) || fail "web processes: $(wp pids "$PROGRAM_PID")"
kill -9 "$pid"
back_on_panel "killed after the panel's load" 2 "$first" "$pid"
pass "killed after the panel's load: the panel comes back"
stop_program

# While the panel loads: its server holds the first request for it.
PANEL="http://127.0.0.1:$PANEL_PORT/panel?hold=60"
export TOLVANE_TEST_PANEL_URL=$PANEL
start_program
wait_for 20 "the panel's request" grep -qF "HELD /panel?hold=60" "$TEST_HOME/server.log"
pid=$(web_process) || fail "web processes: $(wp pids "$PROGRAM_PID")"
kill -9 "$pid"
back_on_panel "killed during the panel's load" 1 "$pid"
case "$(ctl events)" in
    "commit:tolvane://tolvane.localhost/index.html ended:crashed commit:tolvane://"*) ;;
    *) fail "killed during the panel's load: $(ctl events)" ;;
esac
pass "killed while the panel loads: the start page comes again, then the panel"

# Twice in a row: the web process that brings the panel back is killed the
# moment it appears.
pid=$(web_process) || fail "web processes: $(wp pids "$PROGRAM_PID")"
kill -9 "$pid"
second=$(wp kill-new "$PROGRAM_PID" "$pid") || fail "no new web process after the first kill"
back_on_panel "killed twice in a row" 3 "$pid" "$second"
pass "killed again while coming back: the panel comes back"
