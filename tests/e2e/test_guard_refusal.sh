#!/usr/bin/env bash
# A refused navigation of the top document ends before its request is made
# and leaves the panel exactly as it was: the same document still running,
# the same address, the same history, no error page, whether the refused
# address answers, refuses the connection or has a name that does not
# resolve; a refused form's body goes nowhere. Iframes stay unrestricted.
source "$(dirname "$0")/lib.sh"
under_display

install_recorder
start_on_panel

# A listener below HTTP that logs every connection and every request.
start_probe
CLOSED="http://localhost:$(free_port)"   # nothing listens there
UNRESOLVABLE="http://refused-name.invalid"

ctl "call window.__events = []; for (const e of ['pagehide', 'unload']) addEventListener(e, () => __events.push(e)); window.__frames = []; addEventListener('message', e => __frames.push(e.data))" >/dev/null
H=$(page 'history.length')

# post_form ACTION: a form with a field the refused origin must never see.
post_form() {
    ctl "call const f = document.createElement('form'); f.method = 'post'; f.action = '$1'; const i = document.createElement('input'); i.name = 'card'; i.value = '4111111111111111'; f.append(i); document.body.append(f); f.submit(); f.remove()" >/dev/null
}
running() { page_is 'await new Promise(r => setTimeout(() => r(7), 20))' 7; }
stays() {
    sleep 0.5  # a failure or a commit would have shown by now
    running || fail "$1: the panel's document no longer runs"
    page_is 'window.__marker' 1 || fail "$1: the document was replaced ($(ctl uri))"
    page_is 'location.href' "\"$PANEL\"" || fail "$1: the page went to $(page location.href)"
    page_is 'history.length' "$H" || fail "$1: history changed"
    page_is "__events.length" 0 || fail "$1: the page was hidden"
    [ "$(ctl uri)" = "$PANEL" ] || fail "$1: the view shows $(ctl uri)"
}
served() { grep -qF "\"GET $1 HTTP" "$TEST_HOME/server.log"; }
sentinel=0
# nothing_opened DESCRIPTION: a refused link afterwards reaches the recorder,
# and by then nothing else has.
nothing_opened() {
    sentinel=$((sentinel + 1))
    link "$CLOSED/sentinel-$sentinel"
    wait_for 10 "the recorder ($1)" recorded "$CLOSED/sentinel-$sentinel"
    [ "$(wc -l <"$RECORDER_LOG")" -eq 1 ] || fail "$1: launched $(cat "$RECORDER_LOG")"
    : >"$RECORDER_LOG"
}

# Every way the top document leaves, to every kind of refused address: the
# address goes to the default handler once, and nothing else happens.
for target in "$CLOSED/closed" "$UNRESOLVABLE/unresolvable" "$PROBE/probe"; do
    for way in link redirect post; do
        case $way in
            link) link "$target" ;;
            redirect) link "/redirect?to=$target" ;;
            post) post_form "$target" ;;
        esac
        wait_for 10 "the recorder ($way to $target)" recorded "$target"
        stays "$way to $target"
        [ "$(wc -l <"$RECORDER_LOG")" -eq 1 ] || fail "$way to $target: launched $(cat "$RECORDER_LOG")"
        : >"$RECORDER_LOG"
    done
done
[ "$(probe_requests)" -eq 0 ] || fail "refused requests reached the refused origin: $(cat "$PROBE_LOG")"
# A link click makes the engine open a connection to its host ahead of the
# navigation, whatever the navigation's fate; nothing is sent on it.
connects=$(grep -c '^CONNECT' "$PROBE_LOG" || true)
[ "$connects" -eq 0 ] || echo "note: $connects connection(s) opened ahead to the refused origin, no request sent"
pass "refused links, redirects and forms leave the panel as it was and send nothing"

# A server redirect to the start page's own address, which the engine cannot
# follow from the panel: no error page.
link "/redirect?to=tolvane://tolvane.localhost/index.html"
wait_for 10 "the redirect" served "/redirect?to=tolvane://tolvane.localhost/index.html"
stays "redirect to the start page"
nothing_opened "redirect to the start page"
pass "a redirect to the start page's address leaves the panel as it was"

# Script-made clicks with Ctrl or Shift on a data: link, which a new
# window would get, do nothing.
for key in ctrlKey shiftKey; do
    ctl "call const a = document.createElement('a'); a.href = 'data:text/html,x'; document.body.append(a); a.dispatchEvent(new MouseEvent('click', {$key: true, bubbles: true, cancelable: true})); a.remove()" >/dev/null
    stays "$key click on a data: link"
done
nothing_opened "data: clicks"
pass "Ctrl and Shift clicks on a data: link leave the panel as it was"

# Iframes navigate anywhere over http(s), by link or by redirect; this is
# also the probe's control: their requests reach it.
ctl "call const f = document.createElement('iframe'); f.name = 'f'; f.src = '/frame'; document.body.append(f)" >/dev/null
wait_for 10 "the iframe" page_is "__frames.at(-1)" "\"http://127.0.0.1:$P/frame\""
link "$PROBE/by-link" f
wait_for 10 "the iframe on the probe" page_is "__frames.at(-1)" "\"$PROBE/by-link\""
link "/redirect?to=$PROBE/by-redirect" f
wait_for 10 "the iframe redirected to the probe" page_is "__frames.at(-1)" "\"$PROBE/by-redirect\""
[ "$(probe_requests)" -eq 2 ] || fail "the iframe's requests: $(cat "$PROBE_LOG")"
H=$(page 'history.length')  # iframe navigations are history entries of their own
# A refused address in an iframe hands nothing to the system: an embedded
# page cannot start the mail program or the dialler.
link "mailto:destek@tolvane.example" f
link "tel:+905551112233" f
nothing_opened "iframe"
stays "iframe"
pass "iframes navigate anywhere over http(s) and hand nothing to the system"

# A server redirect to file: makes the engine end the web process; the view
# comes back on the panel instead of staying dead, and nothing is opened.
echo "a note" >"$TEST_HOME/note.txt"
link "/redirect?to=file://$TEST_HOME/note.txt"
wait_for 10 "the file: redirect" served "/redirect?to=file://$TEST_HOME/note.txt"
wait_for 20 "the panel running again" running
wait_for 10 "the panel again" page_is 'location.href' "\"$PANEL\""
nothing_opened "file: redirect"
pass "a redirect to file: leaves the panel working"

# The start page's address is refused only as a redirect's target: after an
# iframe was redirected there, the top document still loads it (and the
# start page goes on to the panel).
ctl "call window.__frames = []; addEventListener('message', e => __frames.push(e.data))" >/dev/null
ctl "call const f = document.createElement('iframe'); f.name = 'g'; f.src = '/frame'; document.body.append(f)" >/dev/null
wait_for 10 "the iframe" page_is "__frames.at(-1)" "\"http://127.0.0.1:$P/frame\""
link "/redirect?frame&to=tolvane://tolvane.localhost/index.html" g
wait_for 10 "the iframe's redirect" served "/redirect?frame&to=tolvane://tolvane.localhost/index.html"
sleep 0.5
# The start page may go on to the panel before a poll sees it, so it is
# known by its probe of the panel's server ("GET /") and by a new document.
probes() { grep -cF '"GET / HTTP' "$TEST_HOME/server.log" || true; }
before=$(probes)
probed_again() { [ "$(probes)" -gt "$before" ]; }
ctl "call window.__old_document = 1; location.href = 'tolvane://tolvane.localhost/index.html'" >/dev/null
wait_for 20 "the start page's probe" probed_again
wait_for 20 "the panel after the start page" page_is 'location.href + typeof window.__old_document' "\"${PANEL}undefined\""
pass "the start page still loads after a redirect to it was refused"
