#!/usr/bin/env bash
# On a machine whose only renderer is a software rasteriser (this Xvfb
# display has no GPU), the program draws its pages without the compositor,
# whose GL would run on the CPU: its web process starts no software GL
# threads. A bare WebKit window on the same display does start them, which
# shows that the probe sees compositing when it happens. The program tells
# its web view runtime so through the runtime's environment variable, before
# the runtime sets up GL; programs it launches do not inherit that.
source "$(dirname "$0")/lib.sh"
under_display
# The decision is the program's own here, not the test environment's.
unset WEBKIT_DISABLE_COMPOSITING_MODE LIBGL_ALWAYS_SOFTWARE

if compgen -G "/dev/dri/renderD*" >/dev/null; then
    echo "skip: this machine has a GPU render node"
    exit 77
fi

# The web processes below process $1, one per line.
web_processes() { wp pids "$1"; }
# Names of the threads of every web process below process $1.
web_process_threads() {
    local p
    for p in $(web_processes "$1"); do cat /proc/"$p"/task/*/comm 2>/dev/null; done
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

install_recorder
start_on_panel
# Two frames of the panel have been drawn, and the start page's before them.
ctl "call await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true" >/dev/null
sleep 1
[ -n "$(web_process_threads "$PROGRAM_PID")" ] || fail "no web process found below the program"
[ "$(gl_threads "$PROGRAM_PID")" -eq 0 ] || fail "the web process renders through software GL"
pass "pages are drawn without the compositor where only software GL exists"

# The web process was started with the variable (which also shows that the
# recorder's check below can see it when it is there) ...
web_process_has_variable() {
    local p
    for p in $(web_processes "$PROGRAM_PID"); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx 'WEBKIT_DISABLE_COMPOSITING_MODE=1' && return 0
    done
    return 1
}
web_process_has_variable || fail "the web process was not told to draw without the compositor"
# ... and an address handed to the default handler is not.
link "http://localhost:$P/elsewhere"
wait_for 10 "the default handler" recorded "http://localhost:$P/elsewhere"
[ "$(cat "$RECORDER_LOG.env")" = unset ] ||
    fail "the launched handler inherited WEBKIT_DISABLE_COMPOSITING_MODE=$(cat "$RECORDER_LOG.env")"
pass "the handler of an address the panel hands over runs without the program's compositing variable"
stop_program
