#!/usr/bin/env bash
# The keeper on a real window under a window manager: a window moved,
# resized and closed while maximized comes back maximized, and leaves the
# maximized state at the place and size it had before.
set -euo pipefail
: "${KEEPER_PROBE:?built by tests/e2e}"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME="$WORK/config"
FILE="$XDG_CONFIG_HOME/test.keeper/.window-state.json"

cat >"$WORK/session.sh" <<'SESSION'
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1
"$KEEPER_PROBE" move 200 150 resize 640 480 report maximize report close >"$WORK/run1"
cp "$FILE" "$WORK/file1"
"$KEEPER_PROBE" report unmaximize report close >"$WORK/run2"
kill "$wm"
SESSION
export KEEPER_PROBE WORK FILE
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$WORK/session.sh"

fail() { echo "FAIL: $*" >&2; for f in run1 file1 run2; do echo "--- $f" >&2; cat "$WORK/$f" >&2 || true; done; exit 1; }
/usr/bin/python3 - "$WORK" <<'PY' || fail "unexpected geometry"
import json, sys, os
work = sys.argv[1]
run1 = [json.loads(l) for l in open(os.path.join(work, "run1"))]
saved = json.load(open(os.path.join(work, "file1")))["main"]
run2 = [json.loads(l) for l in open(os.path.join(work, "run2"))]
normal, maxed = run1
assert (normal["x"], normal["y"], normal["width"], normal["height"]) == (200, 150, 640, 480), normal
assert maxed["maximized"], maxed
assert saved["maximized"] is True, saved
assert (saved["width"], saved["height"]) == (640, 480), saved
assert (saved["prev_x"], saved["prev_y"]) == (200, 150), saved
assert (saved["x"], saved["y"]) == (maxed["x"], maxed["y"]), saved
assert saved["visible"] is True and saved["decorated"] is True and saved["fullscreen"] is False, saved
back_max, back_normal = run2
assert back_max["maximized"], back_max
assert (back_normal["x"], back_normal["y"], back_normal["width"], back_normal["height"]) == (200, 150, 640, 480), back_normal
PY
echo PASS
