#!/usr/bin/env bash
# On a machine whose only renderer is a software rasteriser (this Xvfb
# display has no GPU), the program draws its pages without the compositor,
# whose GL would run on the CPU: its web process starts no software GL
# threads. A bare WebKit window on the same display does start them, which
# shows that the probe sees compositing when it happens.
source "$(dirname "$0")/lib.sh"
under_display
# The decision is the program's own here, not the test environment's.
unset WEBKIT_DISABLE_COMPOSITING_MODE LIBGL_ALWAYS_SOFTWARE

if compgen -G "/dev/dri/renderD*" >/dev/null; then
    echo "skip: this machine has a GPU render node"
    exit 77
fi

# Names of the threads of every web process below process $1.
web_process_threads() {
    "$PY" - "$1" <<'PY'
import os, sys
kids = {}
for d in os.listdir("/proc"):
    if d.isdigit():
        try:
            stat = open(f"/proc/{d}/stat").read()
            kids.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(d))
        except OSError:
            pass
todo, seen = [int(sys.argv[1])], []
while todo:
    p = todo.pop()
    seen.append(p)
    todo += kids.get(p, [])
for p in seen:
    try:
        if open(f"/proc/{p}/comm").read().strip() != "WebKitWebProces":
            continue
        for t in os.listdir(f"/proc/{p}/task"):
            print(open(f"/proc/{p}/task/{t}/comm").read().strip())
    except OSError:
        pass
PY
}
gl_threads() { web_process_threads "$1" | grep -c '^llvmpipe' || true; }

has_gl_threads() { [ "$(gl_threads "$1")" -gt 0 ]; }

# Control: the bare window composites, on software GL.
BARE=$TOLVANE_BUILD_DIR/bench/bench_bare_webview
[ -x "$BARE" ] || fail "the control needs $BARE (TOLVANE_BUILD_BENCH)"
"$BARE" "file://$TOLVANE_BUILD_DIR/generated/index.html" >/dev/null 2>&1 &
BARE_PID=$!
BG_PIDS+=($BARE_PID)
wait_for 30 "software GL threads in the bare window's web process" has_gl_threads "$BARE_PID"
kill "$BARE_PID"
pass "the probe sees a compositing web process"

start_on_panel
# Two frames of the panel have been drawn, and the start page's before them.
ctl "call await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true" >/dev/null
sleep 1
[ -n "$(web_process_threads "$PROGRAM_PID")" ] || fail "no web process found below the program"
[ "$(gl_threads "$PROGRAM_PID")" -eq 0 ] || fail "the web process renders through software GL"
pass "pages are drawn without the compositor where only software GL exists"
stop_program
