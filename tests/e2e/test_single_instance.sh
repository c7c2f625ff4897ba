#!/usr/bin/env bash
# Hand-over between real processes: simultaneous starts, the data carried,
# misbehaving peers, and the release at exit.
source "$(dirname "$0")/single_instance_lib.sh"

# Ten simultaneous starts: one stays as the first instance, nine hand over
# and end with exit code 0.
pids=()
for i in $(seq 1 10); do
  "$INSTANCE_PROBE" "$ID" "$LOG" "start-$i" &
  pids+=($!)
  STARTED+=($!)
done
wait_for first 1
wait_for later 9
first_pid=$(grep '"event":"first"' "$LOG" | sed 's/.*"pid":\([0-9]*\).*/\1/')
for pid in "${pids[@]}"; do
  [ "$pid" = "$first_pid" ] && continue
  wait "$pid" || fail "later start $pid ended with $?"
done
kill -0 "$first_pid" || fail "first instance is gone"
wait_for handover 9
[ "$(count first)" = 1 ] || fail "more than one first instance"
[ "$(grep '"event":"handover"' "$LOG" | grep -c "\"pid\":$first_pid")" = 9 ] \
  || fail "hand-overs did not all reach the first instance"

# The lock is never inherited by children of the first instance.
lock_fd=$(for f in /proc/"$first_pid"/fd/*; do if [ "$(readlink "$f")" = "$LOCK" ]; then basename "$f"; fi; done)
[ -n "$lock_fd" ] || fail "first instance holds no lock file"
flags=$(awk '/^flags:/ {print $2}' /proc/"$first_pid"/fdinfo/"$lock_fd")
(( (8#$flags & 8#2000000) != 0 )) || fail "lock descriptor lacks close-on-exec ($flags)"
[ "$(stat -c %a "$LOCK")" = 600 ] || fail "lock file mode $(stat -c %a "$LOCK")"
[ "$(stat -c %a "$SOCK")" = 600 ] || fail "socket mode $(stat -c %a "$SOCK")"

# What a later start carries: its folder, its arguments unchanged (empty
# ones included, invalid UTF-8 replaced), and its startup-notification id.
: >"$LOG"
mkdir "$WORK/some dir"
(cd "$WORK/some dir" && DESKTOP_STARTUP_ID="sid_42" "$INSTANCE_PROBE" "$ID" "$LOG" a "" "b c" $'\xff')
wait_for handover 1
expected="{\"args\":[\"$INSTANCE_PROBE\",\"$ID\",\"$LOG\",\"a\",\"\",\"b c\",\"\\ufffd\"],\"cwd\":\"$WORK/some dir\",\"event\":\"handover\",\"pid\":$first_pid,\"startup_id\":\"sid_42\"}"
# nlohmann writes U+FFFD raw; compare through python's JSON reader.
/usr/bin/python3 - "$LOG" "$expected" <<'PY' || fail "hand-over content"
import json, sys
got = [json.loads(l) for l in open(sys.argv[1]) if '"handover"' in l][0]
want = json.loads(sys.argv[2])
assert got == want, (got, want)
PY
(env -u DESKTOP_STARTUP_ID "$INSTANCE_PROBE" "$ID" "$LOG")
wait_for handover 2
grep '"event":"handover"' "$LOG" | tail -n 1 | grep -q '"startup_id":""' || fail "startup id without DESKTOP_STARTUP_ID"

# Misbehaving peers neither block nor kill the first instance.
: >"$LOG"
$PEER "$SOCK" stall 30 &
staller=$!
STARTED+=("$staller")
$PEER "$SOCK" hangup
[ "$($PEER "$SOCK" raw 1706000000000080)" = closed ] || fail "oversized frame was answered"
[ "$($PEER "$SOCK" raw 17060000ffffffff)" = closed ] || fail "oversized frame was answered"
[ "$($PEER "$SOCK" frame 7 'anything')" = "reply 1" ] || fail "unknown id not acknowledged"
[ "$($PEER "$SOCK" frame 1542 'dir|x|y\x00junk')" = "reply 1" ] || fail "legacy frame not acknowledged"
wait_for handover 1
grep -q '"args":\["x","y"\],"cwd":"dir"' "$LOG" || fail "legacy hand-over content"
start=$(now_ms)
"$INSTANCE_PROBE" "$ID" "$LOG" || fail "later start failed"
elapsed=$(( $(now_ms) - start ))
(( elapsed < 5000 )) || fail "a stalled peer held up a later start (${elapsed} ms)"
wait_for handover 2
[ "$(count handover)" = 2 ] || fail "unknown id or garbage reached the callback"
kill -0 "$first_pid" || fail "first instance died"

# Release: the socket goes, the lock file stays, the next start is first.
kill -TERM "$first_pid"
wait "$first_pid" || fail "first instance ended with $?"
wait_for released 1
[ ! -e "$SOCK" ] || fail "socket left after release"
[ -e "$LOCK" ] || fail "lock file removed"
start_first
"$INSTANCE_PROBE" "$ID" "$LOG"
wait_for handover 3
echo PASS
