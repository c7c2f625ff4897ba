#!/usr/bin/env bash
# A page that ends its web process on every load (a server redirect of the
# top document to a file: address makes the engine end it) gets a few
# automatic reloads, then the window stays on a page of its own that says
# so; F5, Ctrl+R, that page's button and a later start bring the panel back.
source "$(dirname "$0")/lib.sh"
under_display
start_wm

loads() { grep -cF '"GET /loop?' "$TEST_HOME/server.log" || true; }
probes() { grep -cF '"GET / HTTP' "$TEST_HOME/server.log" || true; }
# The stopped page: its sentence and its button, in the start page's
# colours, with no script of its own; its web process answers.
on_stopped_page() {
    [ "$(ctl uri)" = "about:blank" ] &&
        page_is '[document.querySelector("h1").textContent, document.querySelector("a").textContent, document.scripts.length, getComputedStyle(document.body).backgroundColor]' \
            '["Sayfa beklenmedik biçimde kapandı.","Yeniden yükle",0,"rgb(246, 245, 249)"]'
}
back_on_panel() {
    wait_for 20 "$1: the panel again" page_is 'location.href + typeof window.__marker' "\"${PANEL}undefined\""
    ctl "call window.__marker = 1" >/dev/null
}

start_on_panel
echo "a note" >"$TEST_HOME/note.txt"
FILE="file://$TEST_HOME/note.txt"
LOOP="/loop?to=$FILE"

# Control: one such redirect ends the web process once, and the panel comes
# back once.
link "/redirect?to=$FILE"
wait_for 10 "the end of the web process" process_ended 1
back_on_panel "one redirect to file:"
sleep 1
process_ended 1 || fail "one redirect to file: ended the web process again: $(ctl events)"
pass "one redirect to file: ends the web process once; the panel comes back"

# The page that does it on every load. Over ten seconds, the web processes
# started and the page's loads stay few, and the window settles on the
# stopped page, with a web process that runs.
counted=$TEST_HOME/counted
wp count "$PROGRAM_PID" 10 >"$counted" &
counter=$!
link "$LOOP"
wait "$counter"
read -r processes _ <"$counted"
echo "in ten seconds: $(loads) loads of the page, $processes web processes, $(process_ends) ends"
[ "$(loads)" -le 4 ] || fail "the page was loaded $(loads) times"
[ "$processes" -le 6 ] || fail "$processes web processes in ten seconds"
on_stopped_page || fail "the window shows $(ctl uri)"
n=$(loads) e=$(process_ends)
sleep 2
[ "$(loads)" -eq "$n" ] && process_ended "$e" || fail "the page still loads: $(loads) loads, $(process_ends) ends"
pass "a page that ends its web process on every load gets a few reloads, then the stopped page"

# From the stopped page, each of F5, Ctrl+R, a click on its button and a
# later start brings back the panel (through the start page, which checks
# the panel's server first), and the page gets its reloads again after each.
wid=$(main_window)
for way in F5 ctrl+r "the button" "a later start"; do
    before=$(probes)
    case $way in
        "a later start")
            set +e
            timeout 20 "$TOLVANE_BIN" >"$TEST_HOME/second.out" 2>&1
            code=$?
            set -e
            [ "$code" -eq 0 ] || fail "the later start ended with $code"
            ;;
        "the button")
            xy=$(ctl 'call const r = document.querySelector("a").getBoundingClientRect(); return `${Math.round(r.x + r.width / 2)} ${Math.round(r.y + r.height / 2)}`' | tr -d '"')
            xdotool windowactivate --sync "$wid" 2>/dev/null || true
            # shellcheck disable=SC2086
            xdotool mousemove --window "$wid" $xy click 1
            ;;
        *)
            xdotool windowactivate --sync "$wid" 2>/dev/null || true
            xdotool key "$way"
            ;;
    esac
    back_on_panel "$way"
    [ "$(probes)" -gt "$before" ] || fail "$way: the panel came back without the start page"
    if [ "$way" != "a later start" ]; then
        n=$(loads)
        link "$LOOP"
        wait_for 20 "$way: the stopped page again" on_stopped_page
        [ "$(loads)" -ge $((n + 2)) ] || fail "$way: the page was not reloaded after an end"
    fi
    pass "$way on the stopped page brings the panel back"
done
