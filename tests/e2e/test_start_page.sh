#!/usr/bin/env bash
# The start page in the real program against a loopback server standing in
# for the panel: it opens the panel when the origin answers (whatever the
# status), and shows the offline view and retries when it does not.
source "$(dirname "$0")/lib.sh"
under_display

offline_shown() { page_is "document.getElementById('offline').hidden" false; }

# The server hears the probe of the origin's root and then the panel, and
# nothing else: the connection the program opens ahead carries no request
# of its own.
for status in 200 404 500; do
    : >"$TEST_HOME/server.log"
    serve_panel "$status"
    export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$PANEL_PORT/panel"
    start_program
    wait_for 20 "the panel ($status)" page_is 'location.href' "\"$TOLVANE_TEST_PANEL_URL\""
    stop_program
    heard=$(grep -o '"[A-Z]* [^ ]* HTTP' "$TEST_HOME/server.log" | tr '\n' ' ')
    [ "$heard" = '"GET / HTTP "GET /panel HTTP ' ] || fail "requests the panel's server heard ($status): $heard"
    pass "opens the panel when its origin answers $status"
done

# Offline, then the panel comes back: the "Yeniden dene" button.
# Offline at start, then the panel comes back: start_offline starts the
# program against a port nobody listens on and waits for the offline view;
# panel_returns starts a server on that port.
start_offline() {
    port=$(free_port)
    export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$port/panel"
    start_program
    wait_for 20 "the offline view" offline_shown
}
panel_returns() {
    "$PY" "$E2E_DIR/panel_server.py" 200 "$port" >/dev/null 2>&1 &
    BG_PIDS+=($!)
    wait_for 10 "the returning panel" bash -c "exec 3<>/dev/tcp/127.0.0.1/$port"
}
on_panel() { page_is 'location.href' "\"$TOLVANE_TEST_PANEL_URL\""; }

start_offline
page_is "document.getElementById('loading').hidden" true || fail "loading view hidden"
page_is "document.querySelector('#offline h1').textContent" '"İnternet bağlantısı yok"' || fail "offline text"
page_is "document.getElementById('retry').textContent" '"Yeniden dene"' || fail "button text"
panel_returns
ctl "call document.getElementById('retry').click()" >/dev/null
wait_for 5 "the panel after Yeniden dene" on_panel
pass "retries at once on Yeniden dene"
stop_program

start_offline
panel_returns
ctl "call window.dispatchEvent(new Event('online'))" >/dev/null
wait_for 5 "the panel after online" on_panel
pass "retries at once when the system is online again"
stop_program

# The timer: the next probe starts 10 s after a failure. The page's own
# clock times it, from the offline view shown after a failed probe (the one
# a click on "Yeniden dene" starts) to the loading view of the next probe.
# A timer never fires early; a busy machine may hold it up a little.
start_offline
ctl "call window.__views = []; for (const id of ['offline', 'loading']) { const el = document.getElementById(id); new MutationObserver(() => { if (!el.hidden) __views.push([id, performance.now()]) }).observe(el, {attributes: true, attributeFilter: ['hidden']}) } document.getElementById('retry').click(); return true" >/dev/null
retry_delay() {
    ctl "call const i = __views.findIndex(([id]) => id === 'offline'); const next = i < 0 ? undefined : __views.slice(i + 1).find(([id]) => id === 'loading'); return next ? Math.round(next[1] - __views[i][1]) : null"
}
timer_fired() { [ "$(retry_delay)" != null ]; }
wait_for 25 "the probe after the timer" timer_fired
delay=$(retry_delay)
((delay >= 9990 && delay <= 11500)) || fail "the next probe came ${delay} ms after the failure, not 10 s"
# The probes go on failing while the panel is away; when it is back, the
# next timer opens it.
panel_returns
wait_for 15 "the panel after the timer" on_panel
pass "retries 10 s after a failure (${delay} ms)"
stop_program

# Dark colours under a dark theme; the button stays violet.
GTK_THEME=Adwaita:dark start_offline
wait_for 5 "dark background" page_is 'getComputedStyle(document.body).backgroundColor' '"rgb(15, 15, 20)"'
page_is 'getComputedStyle(document.body).color' '"rgb(242, 241, 247)"' || fail "dark text colour"
page_is "getComputedStyle(document.getElementById('retry')).backgroundColor" '"rgb(109, 74, 255)"' || fail "violet button"
pass "dark colours under a dark theme"

stop_program

# Both views fit the window without scrolling, their content centred in it
# (the padding of a view lies inside its height).
fits() { page_is 'document.documentElement.scrollHeight <= innerHeight && document.documentElement.scrollWidth <= innerWidth' true; }
centred() {
    # Layout boxes, not the painted ones: the spinner turns.
    local boxes="[...document.getElementById('$1').children].map(e => ({top: e.offsetTop, bottom: e.offsetTop + e.offsetHeight}))"
    page_is "(r => Math.abs((Math.min(...r.map(x => x.top)) + Math.max(...r.map(x => x.bottom))) / 2 - innerHeight / 2) <= 1)($boxes)" true
}
start_offline
fits || fail "the offline view scrolls: $(page 'document.documentElement.scrollHeight') px in $(page innerHeight)"
centred offline || fail "the offline view is not centred"
ctl "call document.getElementById('offline').hidden = true; document.getElementById('loading').hidden = false" >/dev/null
fits || fail "the loading view scrolls"
centred loading || fail "the loading view is not centred"
pass "both views fit the window, centred"
stop_program
