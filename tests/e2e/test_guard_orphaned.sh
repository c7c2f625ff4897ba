#!/bin/bash
# A refused navigation whose question to the web process is still open when
# the navigation guard goes away is turned down, not let go: the engine's
# default for a decision nobody took would load the refused address.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
       XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec xvfb-run -a dbus-run-session -- "$TOLVANE_BUILD_DIR/tests/e2e/harness_guard"
