#!/bin/bash
# The script that tells the program whether a refused navigation is the top
# document's own, run as the extension runs it (an isolated world of the top
# document) in a real web view, against the engine's own navigations.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
       XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec xvfb-run -a dbus-run-session -- /usr/bin/python3 \
    "$TOLVANE_SOURCE_DIR/tests/e2e/top_navigation_harness.py" "$TOLVANE_SOURCE_DIR/shell/js/top_navigation.js"
