#!/bin/bash
# The script that tells the program whether a refused navigation is the top
# document's own, run as the extension runs it (an isolated world of the top
# document) in a real web view, against the engine's own navigations.
set -euo pipefail
source "$(dirname "$0")/harness_env.sh"
exec xvfb-run -a dbus-run-session -- /usr/bin/python3 \
    "$TOLVANE_SOURCE_DIR/tests/e2e/top_navigation_harness.py" "$TOLVANE_SOURCE_DIR/shell/js/top_navigation.js"
