#!/usr/bin/env bash
# The navigation guard in the real program: window "main" stays on the
# panel; top-level navigations elsewhere go to the system's default handler
# (a recorder here) and leave the page as it was; iframes are not touched;
# new windows never open. Refused addresses that cannot be reached, and
# what reaches a refused address, are test_guard_refusal.sh's.
source "$(dirname "$0")/lib.sh"
under_display

install_recorder
echo "a note" >"$TEST_HOME/note.txt"
start_on_panel
# Same server, but "localhost" is neither the panel's origin nor a listed host.
AWAY="http://localhost:$P"

# A marker that only this document has, and the page events a navigation
# away would fire.
ctl "call window.__marker = 1; window.__events = []; for (const e of ['beforeunload', 'pagehide', 'unload']) addEventListener(e, () => __events.push(e)); window.__frames = []; addEventListener('message', e => __frames.push(e.data))" >/dev/null
H=$(page 'history.length')

stays() {
    sleep 0.5  # a navigation that slipped through would have committed by now
    page_is 'location.href' "\"$PANEL\"" || fail "$1: the page went to $(page location.href)"
    page_is 'window.__marker' 1 || fail "$1: the document was replaced"
    page_is 'history.length' "$H" || fail "$1: history changed"
    page_is "__events.includes('pagehide')" false || fail "$1: the page was hidden"
    [ "$(ctl uri)" = "$PANEL" ] || fail "$1: the view shows $(ctl uri)"
}
served() { grep -qF "\"GET $1 HTTP" "$TEST_HOME/server.log"; }
# nothing_opened DESCRIPTION: a refused link afterwards reaches the recorder,
# and by then nothing else has.
sentinel=0
nothing_opened() {
    sentinel=$((sentinel + 1))
    link "$AWAY/sentinel-$sentinel"
    wait_for 10 "the recorder ($1)" recorded "$AWAY/sentinel-$sentinel"
    sleep 0.3
    [ "$(wc -l <"$RECORDER_LOG")" -eq "$sentinel" ] || fail "$1: launched $(cat "$RECORDER_LOG")"
    : >"$RECORDER_LOG"
    sentinel=0
}

# A refused top-level link.
link "$AWAY/refused-link"
wait_for 10 "the recorder" recorded "$AWAY/refused-link"
stays "refused link"
[ "$(wc -l <"$RECORDER_LOG")" -eq 1 ] || fail "opened once: $(cat "$RECORDER_LOG")"
pass "a link away from the panel opens in the default handler and the page stays"
! served /refused-link || fail "the refused address was requested"
# What the cancelled navigation still costs on this engine.
page_is "__events.includes('beforeunload')" true && echo "note: the page saw beforeunload"
: >"$RECORDER_LOG"

# A server redirect from the panel's origin to a refused host.
link "/redirect?to=$AWAY/redirected"
wait_for 10 "the recorder (redirect)" recorded "$AWAY/redirected"
stays "refused redirect"
[ "$(wc -l <"$RECORDER_LOG")" -eq 1 ] || fail "redirect opened once: $(cat "$RECORDER_LOG")"
pass "a redirect away from the panel is stopped and opened in the default handler"
! served /redirected || fail "the refused redirect target was requested"
: >"$RECORDER_LOG"

# Mail and telephone addresses.
for address in "mailto:destek@tolvane.example?subject=Randevu" "tel:+905551112233"; do
    link "$address"
    wait_for 10 "the recorder ($address)" recorded "$address"
    stays "$address"
    : >"$RECORDER_LOG"
done
pass "mailto: and tel: links go to the default handler and the page stays"

# file: is never handed over, even with a handler registered for it.
link "file://$TEST_HOME/note.txt"
nothing_opened "file link"
stays "file link"
pass "a file: link opens nothing"

# New windows: window.open gives null, target=_blank does nothing, and
# neither address is even requested.
page_is "window.open('$AWAY/popup') === null" true || fail "window.open must give null"
link "$AWAY/blank" _blank
link "$PANEL/blank-same-origin" _blank
nothing_opened "new windows"
stays "new windows"
for path in /popup /blank /panel/blank-same-origin; do
    ! served "$path" || fail "a new window requested $path"
done
pass "window.open and target=_blank do nothing"

# Iframes navigate anywhere, by address or by a link aimed at them; the
# guard is not asked.
ctl "call const f = document.createElement('iframe'); f.name = 'f'; f.src = '/frame'; document.body.append(f)" >/dev/null
wait_for 10 "the iframe" page_is "__frames.at(-1)" "\"http://127.0.0.1:$P/frame\""
ctl "call document.querySelector('iframe').src = '$AWAY/frame?by-address'" >/dev/null
wait_for 10 "the iframe away" page_is "__frames.at(-1)" "\"$AWAY/frame?by-address\""
link "$AWAY/frame?by-link" f
wait_for 10 "the iframe link" page_is "__frames.at(-1)" "\"$AWAY/frame?by-link\""
nothing_opened "iframe"
H=$(page 'history.length')  # iframe navigations are history entries of their own
stays "iframe"
pass "iframes navigate anywhere and nothing is opened"

# Addresses the guard admits load in the window: the panel's origin, also
# through a redirect.
link "/redirect?to=/allowed"
wait_for 10 "the allowed page" page_is 'location.href' "\"http://127.0.0.1:$P/allowed\""
nothing_opened "allowed"
pass "the panel's own addresses load in the window"
