# Shared helpers of the end-to-end tests. Each test runs in its own process,
# under its own X server and session bus, with private XDG folders.
set -euo pipefail

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PY=/usr/bin/python3
: "${TOLVANE_BIN:?TOLVANE_BIN must name the program under test}"

# Re-runs the calling script under Xvfb and a private session bus.
under_display() {
    if [ -z "${TOLVANE_E2E_INNER:-}" ]; then
        export TOLVANE_E2E_INNER=1
        exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash "$0" "$@"
    fi
}

# An address of this machine that is not loopback: the engine treats a
# plain-http host there as any host on the network (no fetch metadata on its
# requests), which no loopback name or address gives.
PRIVATE_ADDR=10.200.0.1
# Re-runs the calling script in a network namespace of its own, whose
# loopback interface also answers at $PRIVATE_ADDR; call before
# under_display. Nothing of it is seen outside the namespace.
in_private_network() {
    if [ -z "${TOLVANE_E2E_NETNS:-}" ]; then
        command -v unshare >/dev/null && command -v ip >/dev/null || skip "no unshare or ip here"
        unshare -n true 2>/dev/null || skip "no network namespaces here"
        export TOLVANE_E2E_NETNS=1
        exec unshare -n -- bash -c 'ip link set lo up && ip addr add "$1/32" dev lo && shift && exec bash "$@"' \
            _ "$PRIVATE_ADDR" "$0" "$@"
    fi
}

TEST_HOME=$(mktemp -d /tmp/tolvane-e2e.XXXXXX)
export XDG_DATA_HOME=$TEST_HOME/data XDG_CONFIG_HOME=$TEST_HOME/config
export XDG_CACHE_HOME=$TEST_HOME/cache XDG_RUNTIME_DIR=$TEST_HOME/run
export HOME=$TEST_HOME/home
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export TOLVANE_TEST_CONTROL=$TEST_HOME/control.sock
export NO_AT_BRIDGE=1
# Software rendering: Xvfb has no GPU.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1

BG_PIDS=()
cleanup() {
    for p in "${BG_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    # The web engine's helper processes may still be writing their storage
    # for a moment after the program ended; the test's verdict is already in.
    local _
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        rm -rf "$TEST_HOME" 2>/dev/null && return 0
        sleep 0.2
    done
    rm -rf "$TEST_HOME" || true
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok - $*"; }
# link URL [TARGET]: the page follows a link, as a click on it would.
link() {
    ctl "call const a = document.createElement('a'); a.href = '$1'; a.target = '${2:-}'; document.body.append(a); a.click(); a.remove()" >/dev/null
}
# skip REASON: the test cannot run here; ctest reports it as skipped.
SKIP_CODE=77
skip() { echo "skipped: $*"; exit "$SKIP_CODE"; }

start_wm() {
    openbox --sm-disable >/dev/null 2>&1 &
    BG_PIDS+=($!)
    for _ in $(seq 300); do wmctrl -m >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "window manager did not start"
}

# ctl COMMAND...: one command to the running program's test channel.
ctl() { "$PY" "$E2E_DIR/ctl.py" "$TOLVANE_TEST_CONTROL" "$*"; }

# wait_for SECONDS DESCRIPTION COMMAND...: polls until COMMAND succeeds.
wait_for() {
    local secs=$1 what=$2; shift 2
    local end=$((SECONDS + secs))
    while ((SECONDS < end)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.2
    done
    fail "timed out waiting for: $what"
}

# within SECONDS COMMAND...: polls until COMMAND succeeds; fails (without
# ending the test) when it never does in that time.
within() {
    local end=$((SECONDS + $1))
    shift
    while ((SECONDS < end)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.2
    done
    return 1
}

# wp pids|kill-new|count ...: the program's web processes (web_process.py).
wp() { "$PY" "$E2E_DIR/web_process.py" "$@"; }
# How often the main view's web process has ended; process_ended N: that often.
process_ends() { ctl events | tr ' ' '\n' | grep -c '^ended:' || true; }
process_ended() { [ "$(process_ends)" -eq "$1" ]; }

# The value of a page expression, as JSON.
page() { ctl "call return $1"; }
page_is() { [ "$(page "$1")" = "$2" ]; }

stop_program() {
    kill "$PROGRAM_PID" 2>/dev/null || true
    wait "$PROGRAM_PID" 2>/dev/null || true
    rm -f "$TOLVANE_TEST_CONTROL"
}

# launch_program ARGS...: starts the program without waiting for it; sets
# PROGRAM_PID.
launch_program() {
    rm -f "$TOLVANE_TEST_CONTROL"
    "$TOLVANE_BIN" "$@" >"$TEST_HOME/stdout" 2>"$TEST_HOME/stderr" &
    PROGRAM_PID=$!
    BG_PIDS+=($PROGRAM_PID)
}

# wait_for_program: the program has its window "main" and answers the test
# channel.
wait_for_program() {
    wait_for 30 "the test channel" test -S "$TOLVANE_TEST_CONTROL"
    wait_for 30 "window main" ctl uri
}

start_program() {
    launch_program "$@"
    wait_for_program
}

# A loopback HTTP server standing in for the panel: serve_panel STATUS.
# Sets PANEL_PORT.
serve_panel() {
    local status=${1:-200} portfile
    portfile=$(mktemp "$TEST_HOME/server.XXXXXX")
    "$PY" "$E2E_DIR/panel_server.py" "$status" >"$portfile" 2>>"$TEST_HOME/server.log" &
    BG_PIDS+=($!)
    wait_for 10 "the panel server" test -s "$portfile"
    PANEL_PORT=$(head -n1 "$portfile")
}

# Starts the program on a loopback panel (200 for every path) and marks the
# page, so a test can tell whether it was ever replaced. Sets P and PANEL.
start_on_panel() {
    serve_panel 200
    P=$PANEL_PORT
    PANEL="http://127.0.0.1:$P/panel"
    export TOLVANE_TEST_PANEL_URL=$PANEL
    start_program
    wait_for 20 "the panel" page_is 'location.href' "\"$PANEL\""
    ctl "call window.__marker = 1" >/dev/null
}

# start_probe [ADDRESS]: a listener below HTTP (on loopback, or ADDRESS) that
# logs every connection and request to $PROBE_LOG; sets PROBE to its
# http address.
start_probe() {
    local portfile
    PROBE_LOG=$TEST_HOME/probe.log
    portfile=$(mktemp "$TEST_HOME/probe.XXXXXX")
    "$PY" "$E2E_DIR/request_probe.py" "${1:-127.0.0.1}" >"$portfile" 2>"$PROBE_LOG" &
    BG_PIDS+=($!)
    wait_for 10 "the probe" test -s "$portfile"
    PROBE="http://${1:-localhost}:$(head -n1 "$portfile")"
}
# probe_requests: how many requests reached the probe.
probe_requests() { grep -c '^REQUEST' "$PROBE_LOG" || true; }

# A port on which nothing listens.
free_port() { "$PY" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# close_main_window: a close request as the title bar's button sends it.
close_main_window() { wmctrl -c Tolvane; }
# main_window: the id of the visible window titled Tolvane (empty if none).
main_window() { xdotool search --onlyvisible --name '^Tolvane$' | head -n1; }
is_hidden() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
is_shown() { ! is_hidden "$1"; }

# start_again_restores LABEL WID: with a first instance running, window WID
# is minimised and the program started again; the second start must end
# with 0 and bring the window back.
start_again_restores() {
    local label=$1 wid=$2 code
    xdotool windowminimize "$wid"
    wait_for 5 "$label: minimised" is_hidden "$wid"
    set +e
    timeout 20 "$TOLVANE_BIN" >"$TEST_HOME/second.out" 2>&1
    code=$?
    set -e
    [ "$code" -eq 0 ] || fail "$label: second start: exit code $code"
    wait_for 5 "$label: window main restored by the hand-over" is_shown "$wid"
}

# install_recorder: a desktop entry registered as the default handler for
# the address kinds the program may hand to the system (and a few it must
# not), in the private XDG folders. Each launch appends its argument to
# $RECORDER_LOG.
# install_recorder [MORE_TYPES]: a recorder registered as the default handler
# for web, mail, telephone and file addresses (and MORE_TYPES, ";"-ended);
# each launch appends its argument to $RECORDER_LOG, and to
# $RECORDER_LOG.env the compositing variable it was given ("unset" if none).
install_recorder() {
    RECORDER_LOG=$TEST_HOME/launched.log
    : >"$RECORDER_LOG"
    : >"$RECORDER_LOG.env"
    mkdir -p "$XDG_DATA_HOME/applications"
    printf '#!/bin/sh\nprintf "%%s\\n" "${WEBKIT_DISABLE_COMPOSITING_MODE-unset}" >>"%s.env"\nprintf "%%s\\n" "$1" >>"%s"\n' \
        "$RECORDER_LOG" "$RECORDER_LOG" >"$TEST_HOME/recorder.sh"
    chmod +x "$TEST_HOME/recorder.sh"
    local types="x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;x-scheme-handler/tel;x-scheme-handler/file;text/plain;text/html;inode/directory;${1:-}"
    cat >"$XDG_DATA_HOME/applications/recorder.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$TEST_HOME/recorder.sh %u
MimeType=$types
NoDisplay=true
DESKTOP
    {
        echo "[Default Applications]"
        local t
        IFS=';' read -ra list <<<"$types"
        for t in "${list[@]}"; do echo "$t=recorder.desktop"; done
    } >"$XDG_CONFIG_HOME/mimeapps.list"
}

# recorded LINE: the recorder was launched with exactly LINE.
recorded() { grep -qxF -- "$1" "$RECORDER_LOG"; }

# real_click ID: a real click (XTEST) on the middle of the top document's
# element with that id, which must be in view and uncovered; the window
# manager runs (start_wm). Fails unless that element got the press.
real_click() {
    local ox oy x y
    read -r ox oy _ <<<"$("$PY" "$E2E_DIR/window_shot.py" origin "$(main_window)")"
    read -r x y <<<"$(ctl "call const r = document.getElementById('$1').getBoundingClientRect(); window.__pressed = null; addEventListener('mousedown', e => { __pressed = e.target.closest('[id]')?.id ?? '' }, {capture: true, once: true}); return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2)" | tr -d '"')"
    xdotool mousemove "$((ox + x))" "$((oy + y))" click 1
    wait_for 5 "the press on #$1" page_is '__pressed' "\"$1\""
}

# dark_portal: a stand-in for the desktop portal's settings, answering
# "dark" for the colour scheme.
dark_portal() {
    "$PY" -m dbusmock org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
        org.freedesktop.portal.Settings >"$TEST_HOME/portal.log" 2>&1 &
    BG_PIDS+=($!)
    wait_for 10 "the portal stand-in" gdbus introspect --session --dest org.freedesktop.portal.Desktop \
        --object-path /org/freedesktop/portal/desktop
    gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.DBus.Mock.AddMethod org.freedesktop.portal.Settings Read ss v \
        'ret = dbus.UInt32(1, variant_level=1) if args[1] == "color-scheme" else dbus.UInt32(0, variant_level=1)' >/dev/null
}

# check WHAT COMMAND...: runs one row's checks in a subshell; a failing row
# is listed by rows_done at the end, so one run shows every row that fails.
FAILED=()
check() {
    local what=$1
    shift
    if ("$@"); then pass "$what"; else FAILED+=("$what"); fi
}
rows_done() {
    [ "${#FAILED[@]}" -eq 0 ] || fail "${#FAILED[@]} row(s): $(printf '%s; ' "${FAILED[@]}")"
}

# start_among_frames: the program on the panel under a window manager, with
# the recorder and the probe, its window active for real clicks. Sets
# ORIGIN (the panel's origin) and CLOSED (a refused address where nothing
# listens).
start_among_frames() {
    start_wm
    install_recorder
    start_on_panel
    start_probe
    ORIGIN="http://127.0.0.1:$P"
    CLOSED="http://localhost:$(free_port)"
    xdotool windowactivate --sync "$(main_window)" 2>/dev/null || true
}
