#!/bin/bash
# A refused navigation whose question to the web process is still open when
# the navigation guard goes away is turned down, not let go: the engine's
# default for a decision nobody took would load the refused address.
set -euo pipefail
source "$(dirname "$0")/harness_env.sh"
exec xvfb-run -a dbus-run-session -- "$TOLVANE_BUILD_DIR/tests/e2e/harness_guard"
