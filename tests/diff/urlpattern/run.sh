#!/usr/bin/env bash
# Runs the origin-pattern differential test; installs the reference
# implementation from the lock file first when it is missing.
set -euo pipefail
probe="$1"
cd "$(dirname "$0")"
if [ ! -d node_modules/urlpattern-polyfill ]; then
    # Two build trees may run this at once; one installs, the other waits.
    exec 9>"${TMPDIR:-/tmp}/tolvane-urlpattern-npm.lock"
    flock 9
    [ -d node_modules/urlpattern-polyfill ] || npm ci --no-audit --no-fund
    flock -u 9
fi
exec node diff.mjs "$probe"
