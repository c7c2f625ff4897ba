#!/bin/bash
# The page scripts as the program renders them, run in a real web view.
set -euo pipefail
source "$(dirname "$0")/harness_env.sh"
# A key from the Z85 alphabet with the characters that are special in
# regular-expression replacements.
key='$&k$1Ey.-:+=^!/*?<>()'
"$TOLVANE_BUILD_DIR/tests/e2e/page_scripts_dump" "$key" main main > "$work/scripts.json"
exec xvfb-run -a dbus-run-session -- /usr/bin/python3 \
    "$TOLVANE_SOURCE_DIR/tests/e2e/page_scripts_harness.py" "$work/scripts.json" "$key"
