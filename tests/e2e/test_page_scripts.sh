#!/bin/bash
# The page scripts as the program renders them, run in a real web view.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
       XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# A key from the Z85 alphabet with the characters that are special in
# regular-expression replacements.
key='$&k$1Ey.-:+=^!/*?<>()'
"$TOLVANE_BUILD_DIR/tests/e2e/page_scripts_dump" "$key" main main > "$work/scripts.json"
exec xvfb-run -a dbus-run-session -- /usr/bin/python3 \
    "$TOLVANE_SOURCE_DIR/tests/e2e/page_scripts_harness.py" "$work/scripts.json" "$key"
