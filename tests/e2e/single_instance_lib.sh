# Shared set-up for the single-instance process tests: a private runtime
# folder, a log the probes append JSON lines to, and small helpers.
set -euo pipefail
: "${INSTANCE_PROBE:?built by tests/e2e}"
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PEER="/usr/bin/python3 $HERE/instance_peer.py"
WORK=$(mktemp -d)
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
ID="test.instance.$$"
LOG="$WORK/log"
LOCK="$XDG_RUNTIME_DIR/$ID-sim"
SOCK="$XDG_RUNTIME_DIR/$ID-sic"
: >"$LOG"
STARTED=()
cleanup() {
  local pid
  for pid in "${STARTED[@]}"; do
    { kill -CONT "$pid"; kill -KILL "$pid"; wait "$pid"; } 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; echo "--- log" >&2; cat "$LOG" >&2; exit 1; }
count() { grep -c "\"event\":\"$1\"" "$LOG" || true; }
# Waits up to ~10 s for at least $2 lines of event $1.
wait_for() {
  local i
  for i in $(seq 1 200); do
    [ "$(count "$1")" -ge "$2" ] && return 0
    sleep 0.05
  done
  fail "timed out waiting for $2 '$1' events"
}
# Starts a first instance in the background and waits until it listens.
start_first() {
  local before
  before=$(count first)
  "$INSTANCE_PROBE" "$ID" "$LOG" &
  FIRST=$!
  STARTED+=("$FIRST")
  wait_for first $((before + 1))
  grep -q "\"event\":\"first\",\"lock\":true,\"pid\":$FIRST,\"receiving\":true" "$LOG" \
    || fail "first instance $FIRST did not take the lock and listen"
}
# Milliseconds since the epoch.
now_ms() { date +%s%3N; }
