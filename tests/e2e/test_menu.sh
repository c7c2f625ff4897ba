#!/usr/bin/env bash
# Menu events in the real program, delivered through the shell's menu
# dispatch: zoom, the documentation page, "go:" paths and reload.
source "$(dirname "$0")/lib.sh"
under_display

install_recorder
start_on_panel

# The documentation lives on the configured panel's origin (the test panel
# only replaces where the window goes).
panel_url=$(sed -n 's/.*kPanelUrl = "\(.*\)";/\1/p' "$TOLVANE_BUILD_DIR/generated/build_config.hpp")
DOCS="$(printf '%s' "$panel_url" | sed -E 's#^(https://[^/]+).*#\1#')/dokumantasyon"

uri_is() { [ "$(ctl uri)" = "$1" ]; }
zoom_is() { [ "$(ctl zoom-exact)" = "$1" ] || fail "$2: zoom $(ctl zoom-exact), expected $1"; }

# Zoom steps add up unrounded, are capped, and reach the page.
width=$(page 'innerWidth')
for _ in 1 2 3; do ctl menu zoom_in >/dev/null; done
zoom_is 1.3000000000000003 "three steps in"
[ "$(page 'innerWidth')" -lt "$width" ] || fail "the page does not see the zoom"
ctl menu zoom_out >/dev/null
zoom_is 1.2000000000000002 "one step out"
ctl menu zoom_reset >/dev/null
zoom_is 1 "reset"
for _ in $(seq 11); do ctl menu zoom_in >/dev/null; done
zoom_is 2 "eleven steps in"
ctl menu zoom_out >/dev/null
zoom_is 1.9 "one step out from the top"
ctl menu zoom_reset >/dev/null
[ "$(page 'innerWidth')" -eq "$width" ] || fail "reset does not reach the page"
pass "zoom in, out and reset"

# Identifiers are exact: near misses do nothing. "help" afterwards opens
# the documentation, and by then nothing else was opened.
for id in Help "help " go g Zoom_in "zoom_in " Reload "reload " "go"; do
    ctl menu "$id" >/dev/null
done
ctl menu help >/dev/null
wait_for 10 "the documentation" recorded "$DOCS"
sleep 0.5
[ "$(cat "$RECORDER_LOG")" = "$DOCS" ] || fail "opened: $(cat "$RECORDER_LOG")"
zoom_is 1 "near misses"
page_is 'window.__marker' 1 || fail "a near miss reloaded the page"
page_is 'location.href' "\"$PANEL\"" || fail "a near miss navigated"
pass "help opens $DOCS; near-miss identifiers do nothing"
: >"$RECORDER_LOG"

# "go:" hands the path to the page's hook unchanged: quotes, backslash,
# line feed, tab, carriage return, an emoji, a line separator and a
# combining mark all survive the script literal.
ctl "call window.__paths = []; window.__tolvaneNavigate = p => { __paths.push(p) }" >/dev/null
ctl menu-c "$(printf 'go:/a\\"b\\\\c\\nd\xF0\x9F\x98\x80\xE2\x80\xA8e\xCC\x81'"'"'\\t\\r')" >/dev/null
ctl menu-c "go:" >/dev/null
expected='["/a\"b" + String.fromCharCode(92) + "c" + String.fromCharCode(10) + "d" + String.fromCodePoint(0x1F600, 0x2028) + "e" + String.fromCharCode(0x301, 39, 9, 13), ""]'
wait_for 5 "the hook" page_is "__paths.length" 2
page_is "JSON.stringify(__paths) === JSON.stringify($expected)" true ||
    fail "the hook got $(page 'JSON.stringify(__paths.map(p => [...p].map(c => c.codePointAt(0))))')"
page_is 'location.href' "\"$PANEL\"" || fail "go: with a hook navigated"
pass "go: hands the path to the page's hook unchanged"

# Without the hook the page navigates, and the guard decides: away from the
# panel opens in the default handler; a relative path resolves against the
# current document and loads.
ctl "call delete window.__tolvaneNavigate" >/dev/null
ctl menu "go:http://localhost:$P/away" >/dev/null
wait_for 10 "the recorder" recorded "http://localhost:$P/away"
sleep 0.5
page_is 'window.__marker' 1 || fail "go: away replaced the page"
page_is 'location.href' "\"$PANEL\"" || fail "go: away navigated"
ctl menu "go:sub/page?x=1" >/dev/null
wait_for 10 "the relative path" uri_is "http://127.0.0.1:$P/sub/page?x=1"
page_is 'location.href' "\"http://127.0.0.1:$P/sub/page?x=1\"" || fail "the page is not on the relative path"
pass "go: without a hook navigates the page through the guard"

# Reload: same address, a fresh document.
ctl "call window.__marker = 2" >/dev/null
ctl menu reload >/dev/null
wait_for 10 "the reload" page_is 'typeof window.__marker' '"undefined"'
page_is 'location.href' "\"http://127.0.0.1:$P/sub/page?x=1\"" || fail "reload changed the address"
pass "reload reloads the page"
