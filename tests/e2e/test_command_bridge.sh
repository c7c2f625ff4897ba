#!/usr/bin/env bash
# The command bridge in a real web view under Xvfb: the endpoint scheme,
# the message channel through the web-process extension, a cross-origin
# iframe, a post function kept from a replaced document and posted texts
# the program cannot read (a console line each, whatever the key); then
# the real page scripts calling from top documents and iframes, sandboxed
# or not, on both transports.
set -euo pipefail
harness="$TOLVANE_BUILD_DIR/tests/e2e/harness_bridge"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
xvfb-run -a "$harness"
