#!/usr/bin/env bash
# International host names at the navigation guard, in the real program: a
# link or a server redirect from the panel to a host in a right-to-left
# script is judged like any other host: here it is handed to the default
# handler, and the panel stays as it was.
source "$(dirname "$0")/lib.sh"
under_display

install_recorder
start_on_panel
# Names under "localhost" reach the loopback server, so a navigation that
# slipped through would really replace the panel.
HEBREW="שלום"              # "xn--9dbne9b" in punycode
IDN_HOST="xn--9dbne9b.localhost"

ctl "call window.__events = []; for (const e of ['pagehide', 'unload']) addEventListener(e, () => __events.push(e))" >/dev/null
H=$(page 'history.length')

# link URL: the page follows a link, as a click on it would.
# unchanged: the panel document still runs, at its address, with its history.
unchanged() {
    page_is 'location.href' "\"$PANEL\"" && page_is 'window.__marker' 1 && page_is 'history.length' "$H" &&
        page_is "__events.includes('pagehide')" false && [ "$(ctl uri)" = "$PANEL" ]
}
stays() {
    sleep 0.5  # a navigation that slipped through would have committed by now
    unchanged || fail "$1: the panel was left for $(ctl uri) ($(page location.href))"
}
served() { grep -qF "\"GET $1 HTTP" "$TEST_HOME/server.log"; }
# only_opened LINE: the recorder saw exactly LINE since it was last emptied.
only_opened() {
    sleep 0.3
    [ "$(cat "$RECORDER_LOG")" = "$1" ] || fail "expected only $1 to be opened, got: $(cat "$RECORDER_LOG")"
    : >"$RECORDER_LOG"
}

# The link as the page writes it (Unicode); the engine announces it in
# punycode, and that is what the default handler gets.
link "http://$HEBREW.localhost:$P/idn-link"
wait_for 10 "the recorder (IDN link)" recorded "http://$IDN_HOST:$P/idn-link"
stays "IDN link"
only_opened "http://$IDN_HOST:$P/idn-link"
pass "a link to a host in Hebrew opens in the default handler and the panel stays"
served /idn-link && echo "note: the refused request still reached the server"

# A server redirect from the panel's origin to the same kind of host.
link "/redirect?to=http://$IDN_HOST:$P/idn-redirected"
wait_for 10 "the recorder (IDN redirect)" recorded "http://$IDN_HOST:$P/idn-redirected"
stays "IDN redirect"
only_opened "http://$IDN_HOST:$P/idn-redirected"
pass "a redirect to a host in Hebrew is stopped and opened in the default handler"

# Control: the same probes see a navigation that the guard allows.
link "/allowed"
wait_for 10 "the allowed page" page_is 'location.href' "\"http://127.0.0.1:$P/allowed\""
! unchanged || fail "the probe did not see an allowed navigation"
[ ! -s "$RECORDER_LOG" ] || fail "an allowed navigation was handed over: $(cat "$RECORDER_LOG")"
pass "control: an allowed navigation leaves the panel document, and the probe sees it"
