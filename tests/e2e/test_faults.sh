#!/usr/bin/env bash
# Faults end the process the one way: an exception that escapes a callback
# writes the fault report and ends with SIGABRT (no Exit event, so no state
# file). The failed allocation has its own test (test_fault_oom.sh).
source "$(dirname "$0")/lib.sh"
under_display
state_file="$XDG_CONFIG_HOME/com.fenquol.tolvane.panel/.window-state.json"

run_fault() {
    set +e
    TOLVANE_TEST_FAULT=$1 timeout 60 "$TOLVANE_BIN" >/dev/null 2>"$TEST_HOME/$1.err"
    code=$?
    set -e
    [ "$code" -eq 134 ] || fail "$1: expected SIGABRT (134), got $code: $(cat "$TEST_HOME/$1.err")"
}

run_fault exception
grep -q "^thread 'main' ([0-9]*) panicked at " "$TEST_HOME/exception.err" || fail "report: $(cat "$TEST_HOME/exception.err")"
grep -qx "boom in a callback" "$TEST_HOME/exception.err" || fail "message"
grep -q "^note: set the environment variable TOLVANE_BACKTRACE=1" "$TEST_HOME/exception.err" || fail "note line"
[ ! -e "$state_file" ] || fail "a fault must not write the state file"
pass "an exception escaping a callback ends in the fault report"

set +e
TOLVANE_BACKTRACE=1 TOLVANE_TEST_FAULT=exception timeout 60 "$TOLVANE_BIN" >/dev/null 2>"$TEST_HOME/trace.err"
set -e
grep -q "^stack backtrace:" "$TEST_HOME/trace.err" || fail "trace: $(cat "$TEST_HOME/trace.err")"
! grep -q "^note:" "$TEST_HOME/trace.err" || fail "no note line with a trace"
pass "TOLVANE_BACKTRACE prints a trace instead of the note"

# The context thread cannot be created: the report names the main thread,
# the place and the system error in full (code, kind, message).
: "${NO_BIG_THREADS:?NO_BIG_THREADS must name the preload that refuses 8 MiB threads}"
set +e
# In the sanitizer build the ASan runtime must come first of all preloads.
LD_PRELOAD=${TOLVANE_ASAN_RUNTIME:+$TOLVANE_ASAN_RUNTIME:}$NO_BIG_THREADS timeout 60 "$TOLVANE_BIN" >/dev/null 2>"$TEST_HOME/thread.err"
code=$?
set -e
[ "$code" -eq 134 ] || fail "context thread: expected SIGABRT (134), got $code: $(cat "$TEST_HOME/thread.err")"
grep -q "^thread 'main' ([0-9]*) panicked at src\\\\lib:282:14:$" "$TEST_HOME/thread.err" ||
    fail "context thread: report: $(cat "$TEST_HOME/thread.err")"
grep -qxF 'unable to create thread with 8MiB stack: Os { code: 11, kind: WouldBlock, message: "Resource temporarily unavailable" }' \
    "$TEST_HOME/thread.err" || fail "context thread: message: $(cat "$TEST_HOME/thread.err")"
[ ! -e "$state_file" ] || fail "a fault must not write the state file"
pass "a context thread that cannot be made ends in the fault report"

# The web view's data folder cannot be created: the set-up fails before any
# window exists.
blocker="$TEST_HOME/not-a-folder"
touch "$blocker"
set +e
XDG_DATA_HOME="$blocker" timeout 60 "$TOLVANE_BIN" >/dev/null 2>"$TEST_HOME/data.err"
code=$?
set -e
[ "$code" -eq 134 ] || fail "data folder: expected SIGABRT (134), got $code"
grep -q "^Failed to setup app: error encountered during setup hook: failed to create the web view data folder $blocker/com.fenquol.tolvane.panel: " \
    "$TEST_HOME/data.err" || fail "data folder fault: $(cat "$TEST_HOME/data.err")"
pass "an uncreatable data folder ends in the set-up fault"
