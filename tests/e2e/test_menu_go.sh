#!/usr/bin/env bash
# The menu's "go:" scripts, run in a real web view, hand every path to the
# page's hook unchanged, and navigate the page when it has no hook.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config"
xvfb-run -a dbus-run-session -- "$TOLVANE_BUILD_DIR/tests/e2e/menu_go_driver"
