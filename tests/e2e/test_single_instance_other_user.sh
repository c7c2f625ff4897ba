#!/usr/bin/env bash
# Only processes of the same user take part in a hand-over, whichever end
# the other user is on. Needs root to run a peer as "nobody".
source "$(dirname "$0")/single_instance_lib.sh"

if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
  echo "skipped: needs root and setpriv to run a peer as another user"
  exit 77  # ctest's skip code for every end-to-end test
fi
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
chmod 0755 "$WORK"
# The other user runs its own copy of the peer: the checkout may sit where
# it cannot read (a home folder of mode 0700).
cp "$HERE/instance_peer.py" "$WORK/instance_peer.py"
chmod 0644 "$WORK/instance_peer.py"
if ! as_nobody test -r "$WORK/instance_peer.py"; then
  echo "skipped: user nobody cannot read $WORK (set TMPDIR to a folder it can reach)"
  exit 77
fi
OTHER_PEER="/usr/bin/python3 $WORK/instance_peer.py"

# Another user's sender reaches the socket (permissions opened on purpose)
# and is refused before anything is read.
chmod 0755 "$XDG_RUNTIME_DIR"
start_first
chmod 0666 "$SOCK"
answer=$(as_nobody $OTHER_PEER "$SOCK" frame 1543 'dir\x00x')
[ "$answer" = closed ] || fail "sender of another uid got '$answer'"
sleep 0.3
[ "$(count handover)" = 0 ] || fail "hand-over of another uid reached the callback"
"$INSTANCE_PROBE" "$ID" "$LOG"
wait_for handover 1
kill -TERM "$FIRST"
wait "$FIRST"

# Another user's listener holds the lock and accepts anyone: a later start
# finds it, sends nothing and ends with exit code 0 at once.
: >"$LOG"
chmod 0777 "$XDG_RUNTIME_DIR"
chmod 0666 "$LOCK"
: >"$WORK/received"
chmod 0666 "$WORK/received"
# Started directly (not through the function), so the pid kept is the
# listener's own and the clean-up ends it.
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  $OTHER_PEER "$SOCK" listen "$LOCK" "$WORK/received" >"$WORK/listener" &
STARTED+=($!)
for i in $(seq 1 100); do grep -q listening "$WORK/listener" && break; sleep 0.05; done
start=$(now_ms)
"$INSTANCE_PROBE" "$ID" "$LOG" || fail "later start ended with $?"
elapsed=$(( $(now_ms) - start ))
[ "$(count later)" = 1 ] || fail "start did not end as a later start"
for i in $(seq 1 100); do [ -s "$WORK/received" ] && break; sleep 0.05; done
[ "$(cat "$WORK/received")" = 0 ] || fail "sent $(cat "$WORK/received") bytes to another user's socket"
(( elapsed < 5000 )) || fail "waited ${elapsed} ms on another user's socket"
echo PASS
