#!/usr/bin/env bash
# A failed allocation writes its line and ends with SIGABRT. Under ASan the
# sanitizer's allocator ends the process itself before the program sees the
# failure, so a sanitizer build skips this.
source "$(dirname "$0")/lib.sh"
if [ -n "${TOLVANE_SANITIZED:-}" ]; then
    echo "SKIP: the sanitizer's allocator reports the failed allocation itself"
    exit 77
fi
under_display

set +e
TOLVANE_TEST_FAULT=oom timeout 60 "$TOLVANE_BIN" >/dev/null 2>"$TEST_HOME/oom.err"
code=$?
set -e
[ "$code" -eq 134 ] || fail "expected SIGABRT (134), got $code: $(cat "$TEST_HOME/oom.err")"
grep -qx "memory allocation of 4611686018427387904 bytes failed" "$TEST_HOME/oom.err" ||
    fail "oom line: $(cat "$TEST_HOME/oom.err")"
pass "a failed allocation writes its line and aborts"
