#!/usr/bin/env bash
# A first instance that accepts nothing (stopped): a later start waits for
# its answer at most ten seconds, then ends with exit code 0; the first
# instance serves later starts again once it runs.
source "$(dirname "$0")/single_instance_lib.sh"

start_first
kill -STOP "$FIRST"
start=$(now_ms)
"$INSTANCE_PROBE" "$ID" "$LOG" || fail "later start ended with $?"
elapsed=$(( $(now_ms) - start ))
(( elapsed >= 9500 && elapsed < 20000 )) || fail "waited ${elapsed} ms, expected about ten seconds"
[ "$(count later)" = 1 ] || fail "later start did not end through its clean-up"
kill -CONT "$FIRST"
: >"$LOG"
"$INSTANCE_PROBE" "$ID" "$LOG" || fail "later start ended with $?"
wait_for handover 1
kill -0 "$FIRST" || fail "first instance died"
echo PASS
