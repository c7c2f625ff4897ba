#!/usr/bin/env bash
# A page caught in a script loop leaves its web process stuck; F5 and
# Ctrl+R end that process and bring the panel back through the start page,
# whether or not the engine had already found it not answering, and on a
# page a form produced too, without asking about the form or sending it.
source "$(dirname "$0")/lib.sh"
under_display
start_wm

# A page expression that gives up after a few seconds: a stuck page never
# answers.
page_soon() { timeout 4 "$PY" "$E2E_DIR/ctl.py" "$TOLVANE_TEST_CONTROL" "call return $1"; }
posts() { grep -cF '"POST /posted' "$TEST_HOME/server.log" || true; }
probes() { grep -cF '"GET / HTTP' "$TEST_HOME/server.log" || true; }
back_on_panel() {
    [ "$(page_soon 'location.href + typeof window.__marker')" = "\"${PANEL}undefined\"" ]
}

start_on_panel
wid=$(main_window)
for way in F5 ctrl+r "F5 (a form's answer)"; do
    if [ "$way" = "F5 (a form's answer)" ]; then
        ctl "call const f = document.createElement('form'); f.method = 'post'; f.action = '/posted';" \
            "document.body.append(f); f.submit()" >/dev/null
        wait_for 10 "the form's answer" page_is 'location.pathname' '"/posted"'
    fi
    [ "$(page_soon '1 + 1')" = 2 ] || fail "$way: the page does not answer before the loop"
    ctl "call setTimeout(() => { while (true) {} }, 100); return 1" >/dev/null
    sleep 0.5
    ! page_soon '1 + 1' >/dev/null || fail "$way: the page still answers in its loop"
    pid=$(wp pids "$PROGRAM_PID")
    if [ "$way" = ctrl+r ]; then
        # The engine finds a web process not answering some seconds after
        # it was sent a key: here it knows before the reload key comes.
        xdotool windowactivate --sync "$wid" 2>/dev/null || true
        xdotool key a
        sleep 5
    fi
    before=$(probes)
    xdotool windowactivate --sync "$wid" 2>/dev/null || true
    xdotool key "${way%% *}"
    wait_for 20 "$way: the panel again" back_on_panel
    ctl "call window.__marker = 1" >/dev/null
    [ "$(probes)" -gt "$before" ] || fail "$way: the panel came back without the start page"
    ! kill -0 "$pid" 2>/dev/null || fail "$way: the stuck web process $pid still runs"
    [ "$(ctl dialogs)" = none ] || fail "$way: a question is open: $(ctl dialogs)"
    pass "$way on a page stuck in a loop: the panel comes back in a new web process"
done
[ "$(posts)" -eq 1 ] || fail "the form reached the server $(posts) times"
