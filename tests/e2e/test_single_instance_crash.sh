#!/usr/bin/env bash
# A first instance that dies without its clean-up, and a lock holder that
# never listens: neither keeps later starts from ending or from taking over.
source "$(dirname "$0")/single_instance_lib.sh"

# Killed outright: the kernel drops the lock, the socket file stays behind.
start_first
kill -KILL "$FIRST"
wait "$FIRST" 2>/dev/null || true
[ -S "$SOCK" ] || fail "expected a stale socket file"
start_first
old_first=$FIRST
"$INSTANCE_PROBE" "$ID" "$LOG" || fail "later start ended with $?"
wait_for handover 1
grep '"event":"handover"' "$LOG" | grep -q "\"pid\":$old_first" || fail "hand-over missed the new first instance"
kill -TERM "$FIRST"
wait "$FIRST"

# The lock is held but nobody listens (a first instance still starting, or
# one whose socket failed): a later start gives up after its 40 tries.
: >"$LOG"
flock --no-fork "$LOCK" sleep 60 &
holder=$!
STARTED+=("$holder")
for i in $(seq 1 100); do
  flock -n "$LOCK" true || break
  sleep 0.05
done
start=$(now_ms)
"$INSTANCE_PROBE" "$ID" "$LOG" || fail "later start ended with $?"
elapsed=$(( $(now_ms) - start ))
[ "$(count later)" = 1 ] && [ "$(count first)" = 0 ] || fail "start without a receiver"
(( elapsed >= 900 && elapsed < 5000 )) || fail "gave up after ${elapsed} ms, expected about one second"
echo PASS
